/*
 * Fills the temporary library for row tests and stages a competing writer. A set-up step that
 * fails ends the process, so a test does not go on with a half-built library.
 */
#include "core/vods/testing/row_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/vods/vod_rows.h"

namespace wq::testing {

LibraryDb RowLibrary::open_again() const {
  auto opened = open_library(library_.paths);
  if (!opened) fail_setup(opened.error().text());
  return std::move(*opened);
}

void RowLibrary::while_another_writes(const std::function<void()>& body) {
  LibraryDb worker = open_again();
  // The write is already open when the thread starts, so the body is certain to meet it.
  auto held = sql::Transaction::begin(worker.conn, sql::TransactionKind::immediate);
  if (!held) fail_setup(held.error().text());
  if (auto wrote = worker.conn.run("UPDATE vods SET note = 'worked'"); !wrote)
    fail_setup(wrote.error().text());
  // Commits from a second thread because the body may block until the commit. The thread uses
  // locals by reference, so it is joined before they go out of scope.
  std::thread committer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    (void)held->commit();
  });
  body();
  committer.join();
}

int64_t RowLibrary::add_vod(const std::string& platform_id, std::optional<double> duration,
                            const std::string& title) {
  auto id = insert_vod(sample_vod_info(platform_id, duration, title), library_.db);
  if (!id) fail_setup(id.error().text());
  return *id;
}

// Never returning lets callers use their result right after the check.
void RowLibrary::fail_setup(const std::string& message) {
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
