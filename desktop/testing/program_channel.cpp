#include "desktop/testing/program_channel.h"

#include <sys/socket.h>

#include <charconv>
#include <fstream>

#include "core/testing/proc_scan.h"
#include "desktop/http/socket.h"
#include "desktop/http/testing/raw_http.h"

namespace wq::testing {

std::optional<ProgramChannel> ProgramChannel::open(const std::filesystem::path& file, ProgramRun& run) {
  nlohmann::json read;
  eventually(
      [&] {
        if (run.exit_status()) return true;
        std::ifstream in(file);
        if (!in) return false;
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
  out.address_ = channel.substr(scheme, colon - scheme);
  const std::string port = channel.substr(colon + 1);
  if (std::from_chars(port.data(), port.data() + port.size(), out.port_).ec != std::errc{})
    return std::nullopt;
  out.secret_ = read.value("secret", "");
  out.page_ = read.value("page", "");
  return out;
}

ProgramChannel::Answer ProgramChannel::call(const std::string& name, const nlohmann::json& args,
                                            std::chrono::seconds limit) const {
  Answer answer;
  auto socket = connect_to_loopback(address_, port_);
  if (!socket) return answer;
  const std::string body = args.dump();
  const std::string host = address_ + ":" + std::to_string(port_);
  const std::string request =
      "POST /invoke/" + name + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: " + page_ +
      "\r\nX-Wrenquill-Secret: " + secret_ +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n" + body;
  if (!write_all(socket->get(), request)) return answer;
  (void)set_receive_timeout(socket->get(), limit);
  std::string bytes;
  char buffer[8192];
  for (;;) {
    const ssize_t received = ::recv(socket->get(), buffer, sizeof buffer, 0);
    if (received <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(received));
  }
  RawAnswer raw = parse_raw_answer(bytes);
  answer.status = raw.status;
  bool json = false;
  for (const auto& [header, value] : raw.headers)
    if (header == "Content-Type") json = value.starts_with("application/json");
  if (json)
    answer.value = nlohmann::json::parse(raw.body, nullptr, false);
  else
    answer.bytes = std::move(raw.body);
  return answer;
}

}  // namespace wq::testing
