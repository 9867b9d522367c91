#pragma once
// The facts of a VOD to add, as link resolution or a local file gives them.
// `platform` and `platform_id` together identify a VOD in the library.

#include <optional>
#include <string>

namespace wq {

struct VodInfo {
  std::string platform;
  std::string platform_id;
  std::string url;
  std::string title;
  std::optional<std::string> channel;
  std::optional<std::string> channel_login;
  std::optional<std::string> channel_url;
  std::optional<double> duration;  // seconds
  std::optional<std::string> thumbnail;
  std::optional<std::string> published;
  std::optional<std::string> started_at;
};

}  // namespace wq
