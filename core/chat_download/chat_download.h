#pragma once
// What the chat job hands a platform's download routine and what the routine
// answers: the chat is complete (handled), the platform gives no chat for
// this VOD (not handled), or an error (the canceled error, alone or in the
// chain, when the job's stop flag ended it).

#include <functional>

#include "core/base/error.h"
#include "core/fetch/pinned_request.h"
#include "core/net/http_agent.h"

namespace wq {

enum class ChatHandled { handled, not_handled };
using ChatOutcome = Result<ChatHandled>;

// Called with how much of the VOD's chat is in, 0 to 1.
using ChatProgress = std::function<void(double fraction)>;

// The agents a download reaches the network through: JSON answers (chat
// pages, GraphQL, Kick's playback answer) through `json`, the playlists Kick
// names through `playlists`, which in the program connects to public
// addresses only. Tests hand in agents of their own.
struct ChatNetwork {
  HttpAgent* json = &shared_agent();
  HttpAgent* playlists = &public_web_agent();
};

}  // namespace wq
