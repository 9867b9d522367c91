#pragma once
// The per-run secret every call of the page's command channel must carry,
// and the file through which a window-less run hands it to a test browser.
//
// The secret reaches the page only from the shell (a user script in the web
// view, or this file read by a test); no HTTP route serves it and nothing
// logs it.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace wq {

// 32 bytes from the system's random source as 64 lower-case hex digits.
Result<std::string> new_channel_secret();

// Compares in time independent of where the texts differ.
bool same_secret(std::string_view expected, std::string_view given);

// The script that hands the channel to the page: sets
// window.__WRENQUILL__ = {channel: "<origin>", secret: "<hex>"}, and only in a
// page of `page_origin` (the app server's): the web view injects it into every
// page of the host, whatever the port.
std::string channel_page_script(const std::string& page_origin, const std::string& origin,
                                const std::string& secret);

// Writes {"channel": origin, "secret": secret} to `path` with mode 0600
// (written under a temporary name and renamed, so it is never readable by
// others even for a moment); the file is removed when the returned owner
// goes. Used when the program runs without a window.
class ChannelFile {
 public:
  static Result<ChannelFile> write(std::filesystem::path path, const std::string& origin,
                                   const std::string& secret);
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
