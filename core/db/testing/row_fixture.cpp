/*
 * Gives each TempLibrary a real library in a temporary folder of its own and removes the folder on
 * destruction. The constructor makes the folders before it opens the library in them. Any set-up
 * failure prints its message and aborts the process, so no test runs on a half-made library.
 */
#include "core/db/testing/row_fixture.h"

#include <cstdio>
#include <cstdlib>

#include "core/db/vod_rows.h"

namespace wq::testing {

TempLibrary::TempLibrary() {
  // mkdtemp overwrites the six X in place, so the pattern has to be a writable string; afterwards
  // it holds the folder's real name.
  std::string pattern = (std::filesystem::temp_directory_path() / "wq-rows-XXXXXX").string();
  if (!mkdtemp(pattern.data())) fail_setup("mkdtemp failed");
  folder_ = pattern;
  paths_.app_data_dir = folder_ / "config";
  paths_.root = folder_ / "data";
  std::filesystem::create_directories(paths_.app_data_dir);
  std::filesystem::create_directories(paths_.root);
  auto opened = open_library(paths_);
  if (!opened) fail_setup(opened.error().text());
  db_.emplace(std::move(*opened));
}

TempLibrary::~TempLibrary() {
  // The library is closed before its files are removed. The error code keeps a failed removal from
  // throwing out of the destructor.
  db_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

LibraryDb TempLibrary::open_again() const {
  auto opened = open_library(paths_);
  if (!opened) fail_setup(opened.error().text());
  return std::move(*opened);
}

int64_t TempLibrary::add_vod(const std::string& platform_id, std::optional<double> duration,
                             const std::string& title) {
  auto id = insert_vod(sample_vod_info(platform_id, duration, title), *db_);
  if (!id) fail_setup(id.error().text());
  return *id;
}

void TempLibrary::fail_setup(const std::string& message) {
  std::fprintf(stderr, "test library set-up failed: %s\n", message.c_str());
  std::abort();
}

VodInfo sample_vod_info(const std::string& platform_id, std::optional<double> duration,
                        const std::string& title) {
  VodInfo info;
  info.platform = "twitch";
  info.platform_id = platform_id;
  info.url = "https://www.twitch.tv/videos/" + platform_id;
  info.title = title;
  info.channel = "chan";
  info.duration = duration;
  return info;
}

}  // namespace wq::testing
