/*
 * Words the stale error with the current revision first and the expected one second.
 */
#include "core/clips/stale.h"

#include <string>

namespace wq {

Error stale_error(int64_t /*clip*/, int64_t base, int64_t now) {
  return Error::stale("That clip has changed since (revision " + std::to_string(now) + ", not " +
                      std::to_string(base) + ").");
}

}  // namespace wq
