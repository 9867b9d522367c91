#pragma once
// The per-run secret every call of the page's command channel must carry,
// the one-time tokens through which a browser's page gets it in a window-less
// run, and the file through which such a run hands it to a test browser.
//
// The secret reaches the page only from the shell (a user script in the web
// view), for a one-time token printed in the page's address, or from this
// file read by a test; nothing logs it.

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace wq {

// 32 bytes from the system's random source as 64 lower-case hex digits.
Result<std::string> new_channel_secret();

// Compares in time independent of where the texts differ.
bool same_secret(std::string_view expected, std::string_view given);

// The script that hands the channel to the page: sets
// window.__WRENQUILL__ = {channel: "<origin>", secret: "<hex>"}, with
// view: "<label>" when the page is shown in the web view of that window, and
// only in a page of `page_origin` (the app server's): the web view injects it
// into every page of the host, whatever the port.
std::string channel_page_script(const std::string& page_origin, const std::string& origin,
                                const std::string& secret, const std::string& view = {});

// Tokens that a page exchanges once for this run's secret. A window-less run
// prints the page's address with one in its fragment (which a browser never
// sends to a server); the page hands it to the channel and keeps the secret
// for its tab. Thread-safe.
class PageTokens {
 public:
  // A new token: 32 random bytes as hex.
  Result<std::string> issue();
  // Whether `given` is a token issued and not taken yet; it is taken.
  bool take(std::string_view given);

 private:
  std::mutex mutex_;
  std::vector<std::string> tokens_;
};

// "http://localhost:4000/#channel=http%3A%2F%2F127.0.0.1%3A5000&token=ab…":
// the page's address with its channel and a token in the fragment.
std::string page_address_with_token(const std::string& page_origin, const std::string& channel_origin,
                                    const std::string& token);

// Writes {"channel": origin, "secret": secret} to `path` with mode 0600
// (written under a temporary name and renamed, so it is never readable by
// others even for a moment), and "page": the origin the channel takes calls
// from, when given; the file is removed when the returned owner goes. Used
// when the program runs without a window.
class ChannelFile {
 public:
  static Result<ChannelFile> write(std::filesystem::path path, const std::string& origin,
                                   const std::string& secret, const std::string& page_origin = {});
  ChannelFile(ChannelFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  ChannelFile& operator=(ChannelFile&&) = delete;
  ~ChannelFile();
  const std::filesystem::path& path() const { return path_; }
  // Removes the file now (the exit sequence calls this; _exit skips
  // destructors).
  void remove();

 private:
  explicit ChannelFile(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace wq
