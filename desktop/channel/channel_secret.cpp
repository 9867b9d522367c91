#include "desktop/channel/channel_secret.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

namespace wq {

Result<std::string> new_channel_secret() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error(std::strerror(errno)).context("make the channel's secret"));
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string secret;
  for (unsigned char byte : bytes) {
    secret += digits[byte >> 4];
    secret += digits[byte & 0xf];
  }
  return secret;
}

bool same_secret(std::string_view expected, std::string_view given) {
  if (expected.empty() || expected.size() != given.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i)
    difference |= static_cast<unsigned char>(expected[i] ^ given[i]);
  return difference == 0;
}

std::string channel_page_script(const std::string& origin, const std::string& secret) {
  nlohmann::json channel = {{"channel", origin}, {"secret", secret}};
  return "window.__WRENQUILL__ = Object.freeze(" + channel.dump() + ");";
}

Result<ChannelFile> ChannelFile::write(std::filesystem::path path, const std::string& origin,
                                       const std::string& secret) {
  nlohmann::json channel = {{"channel", origin}, {"secret", secret}};
  std::string text = channel.dump();
  auto temporary = path;
  temporary += ".part";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(Error(std::strerror(errno)).context("write " + home_relative(temporary.string())));
  // An older file of that name may have had looser bits.
  ::fchmod(fd, 0600);
  bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  int error = errno;
  ::close(fd);
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    if (written) error = errno;
    ::unlink(temporary.c_str());
    return fail(Error(std::strerror(error)).context("write " + home_relative(path.string())));
  }
  return ChannelFile(std::move(path));
}

void ChannelFile::remove() {
  if (path_.empty()) return;
  ::unlink(path_.c_str());
  path_.clear();
}

ChannelFile::~ChannelFile() {
  remove();
}

}  // namespace wq
