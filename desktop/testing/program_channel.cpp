/*
 * Finds a running program through the channel file it writes, then calls its commands over HTTP or
 * a page socket. `of` polls for the file and fills in the address, port, secret and page origin
 * that later requests carry. `call` opens a connection for one request and reads until the stream
 * ends, while `call_on` builds a frame for `call_with_frame`, which picks the answer out of the
 * socket's traffic by id. Reading a process's memory stands apart and needs no channel.
 */
#include "desktop/testing/program_channel.h"

#include <sys/socket.h>

#include <charconv>
#include <fstream>

#include "core/testing/proc_scan.h"
#include "desktop/http/socket.h"
#include "desktop/http/testing/raw_http.h"

namespace wq::testing {

namespace fs = std::filesystem;

std::optional<ProgramChannel> ProgramChannel::of(ProgramRun& run, const fs::path& config_dir) {
  nlohmann::json read;
  eventually(
      [&] {
        // A run that has ended stops the wait early; the check after the wait then decides from
        // what was read so far.
        if (run.exit_status()) return true;
        std::ifstream in(config_dir / "channel.json");
        if (!in) return false;
        // Parsing without exceptions turns a half-written file into a discarded value, which is no
        // object, so the next poll simply reads it again.
        read = nlohmann::json::parse(in, nullptr, false);
        return read.is_object() && read.contains("page");
      },
      std::chrono::seconds(60));
  if (!read.is_object() || !read.contains("page")) return std::nullopt;
  // "http://127.0.0.1:<port>"
  const std::string channel = read.value("channel", "");
  const auto colon = channel.rfind(':');
  const auto scheme = std::string_view("http://").size();
  if (!channel.starts_with("http://") || colon == std::string::npos || colon < scheme) return std::nullopt;
  ProgramChannel out;
  out.address = channel.substr(scheme, colon - scheme);
  const std::string port = channel.substr(colon + 1);
  // The target is a 16-bit number, so a port above 65535 is out of range and yields no channel, as
  // does text that starts with no digit.
  if (std::from_chars(port.data(), port.data() + port.size(), out.port).ec != std::errc{}) return std::nullopt;
  out.secret = read.value("secret", "");
  out.page_origin = read.value("page", "");
  return out;
}

std::unique_ptr<WsClient> ProgramChannel::open_socket() const {
  return std::make_unique<WsClient>(port, "/socket", page_upgrade_headers(page_origin, secret));
}

ProgramChannel::Answer ProgramChannel::call(const std::string& name, const nlohmann::json& args,
                                            std::chrono::seconds limit) const {
  Answer answer;
  auto socket = connect_to_loopback(address, port);
  if (!socket) return answer;
  const std::string body = args.dump();
  const std::string host = address + ":" + std::to_string(port);
  // "Connection: close" asks the server to end the stream after its answer, which is what ends the
  // read loop below.
  const std::string request = "POST /invoke/" + name + " HTTP/1.1\r\nHost: " + host +
                              "\r\nOrigin: " + page_origin + "\r\nX-Wrenquill-Secret: " + secret +
                              "\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  if (!write_all(socket->get(), request)) return answer;
  (void)set_receive_timeout(socket->get(), limit);
  std::string bytes;
  char buffer[8192];
  for (;;) {
    const ssize_t received = ::recv(socket->get(), buffer, sizeof buffer, 0);
    // Zero means the peer closed and a negative value an error or a receive timeout; either way
    // the bytes gathered so far are parsed.
    if (received <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(received));
  }
  RawAnswer raw = parse_raw_answer(bytes);
  answer.status = raw.status;
  bool json = false;
  for (const auto& [header, value] : raw.headers)
    if (header == "Content-Type") json = value.starts_with("application/json");
  // The content type decides which field is filled: JSON goes to `value`, anything else to
  // `bytes`. Matching only the prefix lets a charset parameter follow.
  if (json)
    answer.value = nlohmann::json::parse(raw.body, nullptr, false);
  else
    answer.bytes = std::move(raw.body);
  return answer;
}

CallOutcome call_with_frame(WsClient& socket, std::uint32_t id, std::string_view frame,
                            std::chrono::milliseconds wait) {
  CallOutcome outcome;
  if (!socket.send_text(frame)) return outcome;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < deadline) {
    // Worked out anew on each turn, so skipped events and other calls' answers use up the one wait
    // instead of restarting it.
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
    // A record without an id reads as -1. Widening `id` to a signed 64-bit number keeps 4294967295
    // from comparing equal to that.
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
  // The number starts after the six characters of the label; stoull skips the blanks before it and
  // stops at the unit. "VmRSS: 2048 kB" gives 2097152.
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

}  // namespace wq::testing
