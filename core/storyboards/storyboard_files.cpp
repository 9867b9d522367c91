/*
 * Reads, writes and searches storyboard files. A new file gets its header and is opened as an
 * index with no slot done; a writer then appends records and enters each in that index, while
 * another index of the same file catches up by reading on from its next_record. A lookup first
 * picks a time from the index in memory, then opens the file for the bytes of exactly that time.
 * Both steps rely on entries sorted by time, without repeats or NaN, which the bulk reader and the
 * single insert each keep in their own way.
 */
#include "core/storyboards/storyboard_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/base/file_ops.h"
#include "core/base/utf8.h"
#include "core/store/paths.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[4] = {'W', 'Q', 'S', 'B'};
constexpr std::uint32_t kVersion = 1;
// Checked before the key's memory is allocated, so a damaged length can't ask for gigabytes.
constexpr std::uint32_t kMaxKeyBytes = 65'536;
constexpr std::uint32_t kMaxWidth = 720;
constexpr double kMinInterval = 2.0;

// Puts the lowest byte first whatever the host's order: a u32 of 258 becomes 02 01 00 00. A
// floating T must be 8 bytes wide, or the bit_cast won't compile.
template <typename T>
void put(std::string& out, T value) {
  std::uint64_t bits = 0;
  if constexpr (std::is_floating_point_v<T>) {
    bits = std::bit_cast<std::uint64_t>(value);
  } else {
    bits = static_cast<std::uint64_t>(value);
  }
  for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

// Undoes put by folding the bytes in from last to first: 02 01 00 00 gives 1, then 1 * 256 + 2 =
// 258.
template <typename T>
Result<T> take(StoryboardReader& reader) {
  unsigned char bytes[sizeof(T)] = {};
  if (auto read = reader.read(bytes, sizeof bytes); !read) return fail(read.error());
  std::uint64_t bits = 0;
  for (std::size_t i = sizeof(T); i-- > 0;) bits = (bits << 8) | bytes[i];
  if constexpr (std::is_floating_point_v<T>) {
    return std::bit_cast<T>(bits);
  } else {
    return static_cast<T>(bits);
  }
}

// Reads and checks the header; the reader then stands at the first record.
Result<StoryboardHeader> read_header(StoryboardReader& reader) {
  char magic[4] = {};
  if (auto read = reader.read(magic, sizeof magic); !read) return fail(read.error());
  // Read before the magic is judged, so a file shorter than 8 bytes fails with the read error and
  // not with the version message.
  auto version = take<std::uint32_t>(reader);
  if (!version) return fail(version.error());
  if (std::memcmp(magic, kMagic, sizeof magic) != 0 || *version != kVersion)
    return fail("not a storyboard of this version");
  auto key_length = take<std::uint32_t>(reader);
  if (!key_length) return fail(key_length.error());
  if (*key_length > kMaxKeyBytes) return fail("not a storyboard");
  std::string key(*key_length, '\0');
  if (auto read = reader.read(key.data(), key.size()); !read) return fail(read.error());

  StoryboardHeader header;
  header.stamp.key = lossy_utf8(key);
  auto size = take<std::uint64_t>(reader);
  // The first failure is handed down this chain and the later reads don't run, so the one check of
  // `duration` covers all seven fields.
  auto modified = size ? take<std::uint64_t>(reader) : fail(size.error());
  auto width = modified ? take<std::uint32_t>(reader) : fail(modified.error());
  auto height = width ? take<std::uint32_t>(reader) : fail(width.error());
  auto interval = height ? take<double>(reader) : fail(height.error());
  auto slots = interval ? take<std::uint32_t>(reader) : fail(interval.error());
  auto duration = slots ? take<double>(reader) : fail(slots.error());
  if (!duration) return fail(duration.error());
  header.stamp.size = *size;
  header.stamp.modified = *modified;
  header.width = *width;
  header.height = *height;
  header.interval = *interval;
  header.slots = *slots;
  header.duration = *duration;
  // Written as a negation so that a NaN interval fails too; lookups divide by it. The slot limit
  // bounds the table open_storyboard allocates.
  if (!(header.interval > 0) || header.slots < 1 || header.slots > kStoryboardMaxSlots)
    return fail("not a storyboard");
  return header;
}

Error end_of_file() {
  return Error("the file ends too early");
}

}  // namespace

Result<MediaStamp> media_file_stamp(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return fail(system_error(errno).context("read " + home_relative_path(path)));
  const std::int64_t nanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 +
                                   static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  return MediaStamp{path_text(path), static_cast<std::uint64_t>(st.st_size),
                    nanoseconds > 0 ? static_cast<std::uint64_t>(nanoseconds) : 0};
}

StoryboardHeader storyboard_header_for(MediaStamp stamp, std::uint32_t media_width,
                                       std::uint32_t media_height, double duration) {
  StoryboardHeader header;
  header.stamp = std::move(stamp);
  // Half the width is rounded and then doubled, which makes it even: 1920 × 1080 gives 1920 * 90 /
  // 1080 * 0.5 = 80, so 160. A height of 0 is taken as 1 to avoid dividing by zero.
  const double half = std::round(double(media_width) * kStoryboardHeight / std::max(media_height, 1u) * 0.5);
  header.width = half <= 0 ? 2 : static_cast<std::uint32_t>(std::min(2 * half, double(kMaxWidth)));
  header.height = kStoryboardHeight;
  // Up to 7,200 s the interval stays at 2 and the slots follow the length: 5 s gives ceil(2.5) =
  // 3. Beyond that the interval grows: 10,800 s gives 3 s and 3,600 slots.
  header.interval = std::max(duration / kStoryboardMaxSlots, kMinInterval);
  const double slots = std::ceil(duration / header.interval);
  // The clamp also catches a quotient that rounding lifts just above 3,600, which read_header
  // would refuse.
  header.slots = static_cast<std::uint32_t>(std::clamp(slots, 1.0, double(kStoryboardMaxSlots)));
  header.duration = duration;
  return header;
}

// The fields must go out in exactly the order read_header takes them, so neither can change
// without the other.
std::string storyboard_header_bytes(const StoryboardHeader& header) {
  std::string out(kMagic, sizeof kMagic);
  put<std::uint32_t>(out, kVersion);
  put<std::uint32_t>(out, static_cast<std::uint32_t>(header.stamp.key.size()));
  out += header.stamp.key;
  put<std::uint64_t>(out, header.stamp.size);
  put<std::uint64_t>(out, header.stamp.modified);
  put<std::uint32_t>(out, header.width);
  put<std::uint32_t>(out, header.height);
  put<double>(out, header.interval);
  put<std::uint32_t>(out, header.slots);
  put<double>(out, header.duration);
  return out;
}

// Slot, time and length take 4 + 8 + 4 = 16 bytes. That must stay equal to kStoryboardRecordHead,
// which the reader and the writer add to a record's offset to find its picture.
std::string storyboard_record_bytes(std::uint32_t slot, double time, std::string_view jpeg) {
  std::string out;
  out.reserve(kStoryboardRecordHead + jpeg.size());
  put<std::uint32_t>(out, slot);
  put<double>(out, time);
  put<std::uint32_t>(out, static_cast<std::uint32_t>(jpeg.size()));
  out += jpeg;
  return out;
}

// An empty table counts as complete; an index from open_storyboard has at least one slot.
bool StoryboardIndex::complete() const {
  return std::ranges::all_of(slot_table, &StoryboardSlot::done);
}

std::size_t StoryboardIndex::done_count() const {
  return static_cast<std::size_t>(std::ranges::count_if(slot_table, &StoryboardSlot::done));
}

Result<StoryboardReader> StoryboardReader::open(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(system_error(errno).context("open " + home_relative_path(path)));
  return StoryboardReader(std::move(fd));
}

Result<std::uint64_t> StoryboardReader::length() const {
  struct stat st;
  if (::fstat(fd_.get(), &st) != 0) return fail(system_error(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

void StoryboardReader::seek(std::uint64_t offset) {
  begin_ = end_ = 0;
  position_ = offset;
}

// With position_ at 1,000 and 500 bytes buffered, 1,400 leaves 100 of them and 1,500 leaves none,
// so the next read refills; 1,600 or anything behind 1,000 is a plain seek.
void StoryboardReader::skip_to(std::uint64_t offset) {
  if (offset >= position_ && offset - position_ <= end_ - begin_) {
    begin_ += static_cast<std::size_t>(offset - position_);
    position_ = offset;
  } else {
    seek(offset);
  }
}

// Uses up the buffer first, then refills it or goes around it. With 100 bytes buffered, a request
// for 20,000 copies those and reads the other 19,900 directly. After a failure part of `into` may
// be filled and position_ moved, so seek before reading again.
Result<void> StoryboardReader::read(void* into, std::size_t size) {
  auto* out = static_cast<char*>(into);
  while (size > 0) {
    if (begin_ == end_) {
      if (size >= buffer_.size()) {
        // Large reads (a picture) go straight to the caller.
        const ssize_t got = ::pread(fd_.get(), out, size, static_cast<off_t>(position_));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(system_error(errno));
        if (got == 0) return fail(end_of_file());
        out += got;
        size -= static_cast<std::size_t>(got);
        position_ += static_cast<std::uint64_t>(got);
        continue;
      }
      // Asks for a whole buffer even when a few bytes are wanted, so the fields that follow come
      // from memory. Fewer may arrive, hence end_.
      const ssize_t got = ::pread(fd_.get(), buffer_.data(), buffer_.size(), static_cast<off_t>(position_));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return fail(system_error(errno));
      if (got == 0) return fail(end_of_file());
      begin_ = 0;
      end_ = static_cast<std::size_t>(got);
    }
    const std::size_t part = std::min(size, end_ - begin_);
    std::memcpy(out, buffer_.data() + begin_, part);
    out += part;
    size -= part;
    begin_ += part;
    position_ += part;
  }
  return {};
}

Result<StoryboardIndex> open_storyboard(const fs::path& path) {
  auto reader = StoryboardReader::open(path);
  if (!reader) return fail(reader.error());
  auto header = read_header(*reader);
  if (!header) return fail(header.error());
  StoryboardIndex index;
  index.path = path;
  index.header = std::move(*header);
  // The table needs its full size before any record is read, since only slots inside it are
  // marked.
  index.slot_table.assign(index.header.slots, StoryboardSlot{});
  index.next_record = reader->position();
  if (auto read = read_storyboard_records(index, *reader); !read) return fail(read.error());
  return index;
}

Result<void> read_storyboard_records(StoryboardIndex& index, StoryboardReader& reader) {
  // Taken once, so a record appended during this pass waits for the next one and the loop ends
  // however fast the file grows.
  auto length = reader.length();
  if (!length) return fail(length.error());
  const std::uint64_t end = *length;
  reader.seek(index.next_record);
  // The records of this pass are put among the entries once, after reading,
  // rather than each into its place: a board's records come in grab order,
  // not time order, and inserting each was quadratic in their number.
  const std::size_t known = index.entries.size();
  // Must run on every way out: lookups search the entries by bisection, and the next pass takes
  // those already there as sorted. Sort and merge both keep equal times in their order, so the
  // older entry comes first and is the one unique keeps.
  const auto place_new_entries = [&] {
    const auto middle = index.entries.begin() + static_cast<std::ptrdiff_t>(known);
    std::stable_sort(middle, index.entries.end(),
                     [](const StoryboardEntry& a, const StoryboardEntry& b) { return a.time < b.time; });
    std::inplace_merge(index.entries.begin(), middle, index.entries.end(),
                       [](const StoryboardEntry& a, const StoryboardEntry& b) { return a.time < b.time; });
    // Of records with one time the first read stays, as it did.
    const auto repeated =
        std::unique(index.entries.begin(), index.entries.end(),
                    [](const StoryboardEntry& a, const StoryboardEntry& b) { return a.time == b.time; });
    index.entries.erase(repeated, index.entries.end());
  };
  for (;;) {
    const std::uint64_t at = index.next_record;
    if (at + kStoryboardRecordHead > end) {
      place_new_entries();
      return {};
    }
    // The picture before was skipped: the buffer serves this head when
    // it was small.
    reader.skip_to(at);
    auto slot = take<std::uint32_t>(reader);
    if (!slot) {
      place_new_entries();
      return fail(slot.error());
    }
    auto time = take<double>(reader);
    if (!time) {
      place_new_entries();
      return fail(time.error());
    }
    auto length_of_picture = take<std::uint32_t>(reader);
    if (!length_of_picture) {
      place_new_entries();
      return fail(length_of_picture.error());
    }
    // Leaves next_record where it is, so the next pass starts at this record again. With
    // next_record at 100 and a picture of 1,000 bytes the record ends at 100 + 16 + 1,000 = 1,116;
    // a file of 1,100 bytes doesn't hold it yet.
    if (at + kStoryboardRecordHead + *length_of_picture > end || *slot >= index.header.slots ||
        *length_of_picture > kStoryboardMaxPicture) {
      place_new_entries();
      return {};
    }
    // A second record for a slot replaces the slot's time, while its picture still joins the
    // entries under its own time.
    if (*slot < index.slot_table.size()) index.slot_table[*slot] = StoryboardSlot{true, *time};
    // A picture without a time can't be placed among the others.
    if (*length_of_picture > 0 && !std::isnan(*time))
      index.entries.push_back(StoryboardEntry{*time, at + kStoryboardRecordHead, *length_of_picture});
    // Moved only after the record is entered, so a read that fails on the way leaves it at this
    // record's head.
    index.next_record = at + kStoryboardRecordHead + *length_of_picture;
  }
}

// The counterpart of read_storyboard_records for a single record whose place is already known.
// `offset` is that of the JPEG bytes, not of the record's head.
void note_storyboard_frame(StoryboardIndex& index, std::uint32_t slot, double time, std::uint64_t offset,
                           std::uint32_t length) {
  if (slot < index.slot_table.size()) index.slot_table[slot] = StoryboardSlot{true, time};
  // A picture without a time can't be placed among the others.
  if (length == 0 || std::isnan(time)) return;
  auto at = std::ranges::lower_bound(index.entries, time, {}, &StoryboardEntry::time);
  if (at != index.entries.end() && at->time == time) return;
  index.entries.insert(at, StoryboardEntry{time, offset, length});
}

std::optional<double> storyboard_frame_near(const StoryboardIndex& index, double t, double within) {
  const auto& entries = index.entries;
  if (entries.empty() || index.slot_table.empty() || std::isnan(t)) return std::nullopt;
  const std::size_t last = index.slot_table.size() - 1;
  const double slot = std::floor(t / index.header.interval);
  // The order of the tests keeps the conversion within the table: a time before the start gives
  // slot 0, one past the end, infinity included, the last. With interval 2 and 10 slots, 5 gives
  // floor(2.5) = 2 and 100 gives 9.
  const std::size_t k = !(slot > 0) ? 0 : slot >= double(last) ? last : static_cast<std::size_t>(slot);
  const auto after = std::ranges::lower_bound(entries, t, {}, &StoryboardEntry::time);

  // For t = 5 and interval 2 this needs slots 2 and 3; with pictures at 3.5 and 6 the answer is
  // then 3.5. Testing for the last slot first keeps k + 1 inside the table.
  if (index.slot_table[k].done && (k == last || index.slot_table[k + 1].done)) {
    // The keyframe on screen at t: the last one at or before it.
    if (after != entries.end() && after->time == t) return after->time;
    if (after == entries.begin()) return entries.front().time;
    return std::prev(after)->time;
  }

  // A NaN `within` would come through std::max and make the distance test below false for every
  // picture, so it is replaced here. With pictures at 3.5 and 6, t = 5 and a reach of 2, the
  // result is 6, being 1 away against 1.5.
  const double reach = std::isnan(within) ? index.header.interval : std::max(within, index.header.interval);
  std::optional<double> best;
  if (after != entries.begin()) best = std::prev(after)->time;
  if (after != entries.end() && (!best || after->time - t < t - *best)) best = after->time;
  if (!best || std::abs(*best - t) > reach) return std::nullopt;
  return best;
}

// `time` must be the very double the index holds, as storyboard_frame_near returns it; one that is
// merely close isn't found.
Result<std::string> read_storyboard_frame(const StoryboardIndex& index, double time) {
  auto at = std::ranges::lower_bound(index.entries, time, {}, &StoryboardEntry::time);
  if (at == index.entries.end() || at->time != time) return fail("no frame there");
  auto reader = StoryboardReader::open(index.path);
  if (!reader) return fail(reader.error());
  reader->seek(at->offset);
  std::string jpeg(at->length, '\0');
  if (auto read = reader->read(jpeg.data(), jpeg.size()); !read) return fail(read.error());
  return jpeg;
}

// `keep` must not exceed the file's length, as ftruncate would then pad it with zero bytes.
// O_APPEND writes land at the file's end, so after the cut `keep` is the next record's offset.
// end_ counts on from there, which holds only while nothing else appends.
Result<StoryboardWriter> StoryboardWriter::resume(const fs::path& path, std::uint64_t keep) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  if (!fd) return fail(system_error(errno).context("open " + home_relative_path(path)));
  if (::ftruncate(fd.get(), static_cast<off_t>(keep)) != 0)
    return fail(system_error(errno).context("cut " + home_relative_path(path)));
  return StoryboardWriter(std::move(fd), keep);
}

Result<void> StoryboardWriter::append(StoryboardIndex& index, std::uint32_t slot, double time,
                                      std::string_view jpeg) {
  const std::string record = storyboard_record_bytes(slot, time, jpeg);
  // One write, so that a reader never sees a record's head without its
  // picture for long, and a crash leaves at most one record cut short.
  std::size_t written = 0;
  // A write can be interrupted or take only part of the record; the loop sends the rest.
  while (written < record.size()) {
    const ssize_t wrote = ::write(fd_.get(), record.data() + written, record.size() - written);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return fail(system_error(errno).context("write " + home_relative_path(index.path)));
    written += static_cast<std::size_t>(wrote);
  }
  // end_ is still the start of this record here; advancing it first would shift the stored offset.
  note_storyboard_frame(index, slot, time, end_ + kStoryboardRecordHead,
                        static_cast<std::uint32_t>(jpeg.size()));
  end_ += record.size();
  // Moves only when the index had read everything before this record. An index that lags keeps its
  // place, and its next read takes in the earlier records and meets this one again, whose time is
  // already entered.
  if (index.next_record + record.size() == end_) index.next_record = end_;
  return {};
}

Result<StoryboardIndex> start_storyboard(const fs::path& path, const StoryboardHeader& header) {
  if (auto made = real_file_ops().create_directories(path.parent_path()); !made) return fail(made.error());
  fs::path fresh = path;
  // This name doesn't end in ".sb", so storyboard_file_vod_id passes over one left behind by an
  // interrupted start.
  fresh.replace_extension(".sb-new");
  if (auto written =
          write_file_whole(real_file_ops(), path, storyboard_header_bytes(header), {.temporary = fresh});
      !written)
    return fail(written.error());
  // Read back from the file, so the new index goes through the same checks as any other and gets
  // its next_record from the real end of the header.
  return open_storyboard(path);
}

Result<std::string> storyboard_source(const fs::path& file) {
  auto reader = StoryboardReader::open(file);
  if (!reader) return fail(reader.error());
  auto header = read_header(*reader);
  if (!header) return fail(header.error());
  return header->stamp.key;
}

// The waiting entry is removed before the wait. After a timeout the function returns as usual, so
// the caller can't tell that the build is still running.
void unqueue_vod(WorkQueue<int64_t>& storyboards, int64_t vod_id) {
  storyboards.remove_waiting(vod_id);
  if (!storyboards.wait_while_running(vod_id, std::chrono::seconds(20)))
    std::fprintf(stderr, "VOD %lld: its storyboard still reads its files\n", static_cast<long long>(vod_id));
}

void drop_vod_storyboards(WorkQueue<int64_t>& storyboards, const fs::path& root, int64_t vod_id) {
  storyboards.unqueue_and_stop(vod_id);
  std::error_code error;
  // A folder that can't be opened sets `error`, which skips the loop; the VOD is still queued.
  for (fs::directory_iterator entry(storyboard_path(root, vod_id, "").parent_path(), error), end;
       !error && entry != end; entry.increment(error)) {
    if (storyboard_file_vod_id(entry->path().filename().string()) != vod_id) continue;
    auto source = storyboard_source(entry->path());
    // Kept apart from `error`, which ends the loop, so that one file that can't be examined or
    // removed doesn't stop the rest from being looked at.
    std::error_code status_error;
    const bool source_there = source && fs::is_regular_file(fs::path(*source), status_error);
    if (!source_there) fs::remove(entry->path(), status_error);
  }
  storyboards.queue_job_once(vod_id);
}

// "12-a.sb" and "+12-a.sb" both give 12; the plus is stripped because from_chars doesn't accept
// one. "-12-a.sb" gives none, as its first dash stands at the front, and so does "12x-a.sb",
// because the digits must reach the dash. A number too large for int64_t also gives none.
std::optional<int64_t> storyboard_file_vod_id(std::string_view name) {
  if (name.size() < 3 || !name.ends_with(".sb")) return std::nullopt;
  name.remove_suffix(3);
  const auto dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0) return std::nullopt;
  std::string_view number = name.substr(0, dash);
  if (number.front() == '+') number.remove_prefix(1);
  int64_t id = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), id);
  if (number.empty() || error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return id;
}

}  // namespace wq
