// Alone in its file: a test program that fetches pictures from a stand-in on
// this computer links its own `emote_picture_agent` instead of this one.
#include "core/fetch/pinned_request.h"
#include "core/word_emotes/emote_pictures.h"

namespace wq {

HttpAgent& emote_picture_agent() {
  return public_web_agent();
}

}  // namespace wq
