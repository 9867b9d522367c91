#pragma once
// The page's command channel over one WebSocket: every call and every event
// of a page share one connection, so calls are not held to the browser's few
// connections per host, and any number of them run at once.
//
// After the upgrade (checked like every call: Host, Origin, and the secret,
// which the page offers as the subprotocol "wrenquill-<secret>", the one
// thing a page's WebSocket can send beside its address):
//   page -> program, text:   {"id": n, "name": "<command>", "args": {...}}
//   page -> program, binary: 4-byte big-endian length L, then L bytes of
//                            {"id": n, "name": "<command>", "headers": {...}},
//                            then the call's raw bytes
//   program -> page, text:   {"id": n, "value": <answer>} or
//                            {"id": n, "error": "<sentence>"}, or an event
//                            as its server-sent-event text ("event: ...")
//   program -> page, binary: 4-byte big-endian id, then the answer's bytes

#include <string>

#include "desktop/channel/command_channel.h"
#include "desktop/http/request_head.h"

namespace wq {

// The subprotocol a page offers with this run's secret.
std::string channel_subprotocol(const std::string& secret);

// The secret offered in a Sec-WebSocket-Protocol value, when one of its
// protocols is "wrenquill-<hex>".
//
// A page shown in one of the program's own web views also offers
// "wqview.<label>", the label of its window, so that what is meant for that
// web view alone (a drag over it) reaches it and no other page.
std::optional<std::string> offered_secret(std::string_view protocols);
// The window label offered, when one is: 1 to 64 ASCII letters, digits,
// "-" or "_".
std::optional<std::string> offered_view(std::string_view protocols);

// Answers the upgrade and serves the socket until the page closes it or goes
// away. The request was already checked; `key` is its Sec-WebSocket-Key and
// `protocols` its Sec-WebSocket-Protocol.
void serve_channel_socket(int fd, const CommandChannelOptions& options, std::string_view key,
                          std::string_view buffered, std::string_view protocols = {});

}  // namespace wq
