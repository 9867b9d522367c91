#pragma once
// The command channel of a window-less run of the real program, found as a
// test browser finds it: the page's origin in the address the run prints, the
// channel and its secret in the run's channel file. Opens page sockets on it
// and makes calls the way the page does.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/http/testing/ws_client.h"
#include "desktop/testing/program_run.h"

namespace wq::testing {

struct ProgramChannel {
  uint16_t port = 0;
  std::string page_origin;  // the app server's, which every socket must name
  std::string secret;

  // Waits until `run` serves its page and has written its channel file in
  // `config_dir`; nothing when it ended first or the wait ran out.
  static std::optional<ProgramChannel> of(ProgramRun& run, const std::filesystem::path& config_dir);

  // A new page socket; its status() is 101 when the upgrade was taken.
  std::unique_ptr<WsClient> open_socket() const;
};

// What came of a call on a socket: the call's answer record ({"id", "value"}
// or {"id", "error"}), or the close code when the socket closed first (0 for a
// close without a frame, or no answer within the wait).
struct CallOutcome {
  std::optional<nlohmann::json> answer;
  uint16_t closed_with = 0;
};

// Sends {"id", "name", "args"} as a text frame and waits for its answer,
// skipping other answers and events.
CallOutcome call_on(WsClient& socket, std::uint32_t id, std::string_view name,
                    const nlohmann::json& args = nlohmann::json::object(),
                    std::chrono::milliseconds wait = std::chrono::seconds(120));
// The same with the call's frame given whole.
CallOutcome call_with_frame(WsClient& socket, std::uint32_t id, std::string_view frame,
                            std::chrono::milliseconds wait = std::chrono::seconds(120));

// The process's resident memory in bytes, read from /proc; 0 when gone.
std::uint64_t resident_bytes(pid_t pid);

}  // namespace wq::testing
