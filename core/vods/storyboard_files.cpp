/*
 * Reads the header of a storyboard file to learn which media file it was made from, and uses that
 * answer to clear out a VOD's stale boards. The header is read field by field in stored order
 * through one reader, whose flag is checked before a value is relied on. The two queue functions
 * differ in waiting: one blocks until a running build ends, the other goes straight on to the
 * files and queues the VOD again.
 */
#include "core/vods/storyboard_files.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <type_traits>

#include "core/base/utf8.h"
#include "core/store/paths.h"
#include "core/vods/erase_vod.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kVersion = 1;
constexpr std::uint32_t kMaxKeyBytes = 65'536;
constexpr std::uint32_t kMaxSlots = 3'600;

// Reads little-endian numbers from the file; `ok` turns false at the first
// short read.
struct HeaderReader {
  std::ifstream& in;
  bool ok = true;

  template <typename T>
  T number() {
    unsigned char bytes[sizeof(T)] = {};
    // Once `ok` is false nothing more is read and later numbers come out 0, so one check can cover
    // several reads.
    ok = ok && static_cast<bool>(in.read(reinterpret_cast<char*>(bytes), sizeof bytes));
    std::uint64_t bits = 0;
    // Folds from the last byte down, so bytes 10 0E 00 00 give 0xE10, which is 3,600, whatever the
    // machine's byte order.
    for (std::size_t i = sizeof(T); i-- > 0;) bits = (bits << 8) | bytes[i];
    if constexpr (sizeof(T) == 8 && std::is_floating_point_v<T>) {
      return std::bit_cast<T>(bits);
    } else {
      return static_cast<T>(bits);
    }
  }
};

}  // namespace

Result<std::string> storyboard_source(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(system_error(errno).context("open " + home_relative(file.string())));
  char magic[4] = {};
  HeaderReader reader{in};
  reader.ok = static_cast<bool>(in.read(magic, sizeof magic));
  const auto version = reader.number<std::uint32_t>();
  if (!reader.ok) return fail("not a storyboard");
  if (std::memcmp(magic, "WQSB", 4) != 0 || version != kVersion)
    return fail("not a storyboard of this version");
  const auto key_length = reader.number<std::uint32_t>();
  // The length is checked before the string is allocated; a damaged one could otherwise ask for
  // almost 4 GiB.
  if (!reader.ok || key_length > kMaxKeyBytes) return fail("not a storyboard");
  std::string key(key_length, '\0');
  reader.ok = reader.ok && static_cast<bool>(in.read(key.data(), key_length));
  reader.number<std::uint64_t>();  // the source's size
  reader.number<std::uint64_t>();  // and modified time
  reader.number<std::uint32_t>();  // the pictures' width
  reader.number<std::uint32_t>();  // and height
  const auto interval = reader.number<double>();
  const auto slots = reader.number<std::uint32_t>();
  reader.number<double>();  // the source's duration
  // Written as !(interval > 0) so that NaN is refused too.
  if (!reader.ok || !(interval > 0) || slots < 1 || slots > kMaxSlots) return fail("not a storyboard");
  return lossy_utf8(key);
}

void unqueue_vod(WorkQueue<int64_t>& storyboards, int64_t vod_id) {
  storyboards.remove_waiting(vod_id);
  if (!storyboards.wait_while_running(vod_id, std::chrono::seconds(20)))
    std::fprintf(stderr, "VOD %lld: its storyboard still reads its files\n", static_cast<long long>(vod_id));
}

void drop_vod_storyboards(WorkQueue<int64_t>& storyboards, const fs::path& root, int64_t vod_id) {
  storyboards.unqueue_and_stop(vod_id);
  std::error_code error;
  // A folder that can't be opened sets `error` and ends the loop at once; the VOD is still queued
  // below.
  for (fs::directory_iterator entry(storyboard_path(root, vod_id, "").parent_path(), error), end;
       !error && entry != end; entry.increment(error)) {
    if (storyboard_file_vod_id(entry->path().filename().string()) != vod_id) continue;
    auto source = storyboard_source(entry->path());
    std::error_code status_error;
    // An unreadable header and a source that is no regular file both lead to deletion.
    const bool source_there = source && fs::is_regular_file(fs::path(*source), status_error);
    if (!source_there) fs::remove(entry->path(), status_error);
  }
  storyboards.queue_job_once(vod_id);
}

}  // namespace wq
