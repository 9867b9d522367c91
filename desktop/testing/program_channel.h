#pragma once
// The command channel of a program run under test, found as a test browser
// finds it: the channel, its secret and the page's origin come from the
// channel file the run writes (a window-less run, or the test-only program
// that writes it beside its window). Calls go the way the page makes them:
// over a page socket, or one call a connection through `/invoke`.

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
  std::string address;
  uint16_t port = 0;
  std::string page_origin;  // the app server's, which every call must name
  std::string secret;

  // Waits (at most a minute, or until `run` ends) for the channel file the
  // run writes in `config_dir` and reads it.
  static std::optional<ProgramChannel> of(ProgramRun& run, const std::filesystem::path& config_dir);

  // A new page socket; its status() is 101 when the upgrade was taken.
  std::unique_ptr<WsClient> open_socket() const;

  struct Answer {
    int status = 0;        // 200 answered; 400 an error sentence; 0 no answer
    nlohmann::json value;  // the JSON answered, or the error sentence
    std::string bytes;     // a raw answer's bytes
  };
  // Calls `name` with JSON arguments on a connection of its own, waiting at
  // most `limit` for the answer.
  Answer call(const std::string& name, const nlohmann::json& args = nlohmann::json::object(),
              std::chrono::seconds limit = std::chrono::seconds(120)) const;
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
