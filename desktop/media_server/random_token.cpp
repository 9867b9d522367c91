/*
 * Draws a new token on each call; nothing is cached or shared.
 */
#include "desktop/media_server/random_token.h"

#include "core/base/random_hex.h"

namespace wq {

Result<std::string> random_token() {
  return with_context(random_hex(16), "random token");
}

}  // namespace wq
