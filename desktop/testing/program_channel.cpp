#include "desktop/testing/program_channel.h"

#include <fstream>
#include <sstream>

#include "core/testing/proc_scan.h"

namespace wq::testing {

namespace fs = std::filesystem;

std::optional<ProgramChannel> ProgramChannel::of(ProgramRun& run, const fs::path& config_dir) {
  constexpr std::string_view serving = "serving its page at ";
  std::optional<ProgramChannel> found;
  eventually(
      [&] {
        if (run.exit_status()) return true;
        const std::string log = run.stderr_text();
        const size_t at = log.find(serving);
        if (at == std::string::npos) return false;
        // "http://localhost:<port>/#channel=…": the origin ends at the path.
        const size_t start = at + serving.size();
        const size_t slash = log.find('/', log.find("//", start) + 2);
        std::ifstream file(config_dir / "channel.json");
        std::stringstream text;
        text << file.rdbuf();
        auto channel = nlohmann::json::parse(text.str(), nullptr, false);
        if (!channel.is_object() || !channel.contains("channel") || !channel.contains("secret")) return false;
        const std::string origin = channel["channel"].get<std::string>();
        found = ProgramChannel{static_cast<uint16_t>(std::stoi(origin.substr(origin.rfind(':') + 1))),
                               log.substr(start, slash - start), channel["secret"].get<std::string>()};
        return true;
      },
      std::chrono::seconds(60));
  return found;
}

std::unique_ptr<WsClient> ProgramChannel::open_socket() const {
  return std::make_unique<WsClient>(port, "/socket", page_upgrade_headers(page_origin, secret));
}

CallOutcome call_with_frame(WsClient& socket, std::uint32_t id, std::string_view frame,
                            std::chrono::milliseconds wait) {
  CallOutcome outcome;
  if (!socket.send_text(frame)) return outcome;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto message = socket.next(left);
    if (!message) return outcome;
    if (message->opcode == WsOpcode::close) {
      outcome.closed_with = WsClient::close_code(*message);
      return outcome;
    }
    if (message->opcode != WsOpcode::text || message->payload.starts_with("event:")) continue;
    auto record = nlohmann::json::parse(message->payload, nullptr, false);
    if (record.is_object() && record.value("id", -1) == static_cast<int64_t>(id)) {
      outcome.answer = std::move(record);
      return outcome;
    }
  }
  return outcome;
}

CallOutcome call_on(WsClient& socket, std::uint32_t id, std::string_view name, const nlohmann::json& args,
                    std::chrono::milliseconds wait) {
  const nlohmann::json frame = {{"id", id}, {"name", name}, {"args", args}};
  return call_with_frame(socket, id, frame.dump(), wait);
}

std::uint64_t resident_bytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

}  // namespace wq::testing
