#pragma once
// What a failed request tells a user: the client's words with the host they
// are about put in ("couldn't find the host files.example.org"), never the
// method and the path, which only a developer can read. Sentences that say
// what couldn't be fetched carry it in brackets or after a colon.

#include <string>
#include <string_view>

#include "core/base/error.h"

namespace wq {

// The failure of a request for `url` (its innermost words, as the client
// and the download reader give them) in a phrase naming the host, lower
// case first. The host comes with its port when the address names one,
// never with a user name or password. Words it doesn't know follow the host
// and a colon.
std::string failure_at_host(const Error& error, std::string_view url);

// The one sentence for something a failure on the network stopped:
// "{what couldn't be done} ({phrase}). Check the connection and try again.",
// `phrase` as `failure_at_host` gives it.
std::string connection_sentence(std::string_view couldnt, std::string_view phrase);

}  // namespace wq
