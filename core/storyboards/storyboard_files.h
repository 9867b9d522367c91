#pragma once
// Storyboard files: small JPEG pictures of a media file's keyframes, one per
// time slot, kept in the library's `storyboards` folder and read while they
// are still written. Also what the video commands and the VOD erase do to a
// VOD's storyboards: the storyboards job's queue holds VOD ids; a VOD whose
// video goes leaves that queue, and its storyboard files go unless the file
// each was made from is still there.
//
// The layout (all numbers little-endian, f64 an IEEE double):
//   "WQSB", u32 version 1, u32 key length K (at most 65,536), K bytes of key
//   (UTF-8: the media file's path), u64 size and u64 modified time (ns since
//   1970) of the media file when the storyboard was begun, u32 width, u32
//   height, f64 interval (seconds between slots, above 0), u32 slots (1 to
//   3,600), f64 duration; then records to the end of the file, each a u32
//   slot, an f64 time (the keyframe's media time; NaN when none was found),
//   a u32 length and that many bytes of one JPEG picture.
//
// A writer completes the header (through an "sb-new" file renamed over the
// ".sb" one) before any record, and appends each record whole with one write
// on an O_APPEND descriptor. A slot is done once it has a record; a record of
// length 0 marks a slot done without a picture (no keyframe found, or a
// keyframe whose picture is already stored). A reader takes only records
// that lie wholly within the file's length when it looks, so it can read
// while a writer appends.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/job_queue.h"
#include "core/base/unique_fd.h"

namespace wq {

inline constexpr std::uint32_t kStoryboardMaxSlots = 3'600;
inline constexpr std::uint32_t kStoryboardHeight = 90;
inline constexpr std::size_t kStoryboardRecordHead = 16;
// A thumbnail takes a few KiB: a record announcing a longer picture is
// damage, and reading stops before it (a build then cuts the file there).
inline constexpr std::uint32_t kStoryboardMaxPicture = 1 << 20;

// What ties a storyboard to the media file it was made from: the path as
// text (not made canonical; bytes that aren't UTF-8 become U+FFFD), the size
// and the last-write time in nanoseconds since 1970 (0 before then).
struct MediaStamp {
  std::string key;
  std::uint64_t size = 0;
  std::uint64_t modified = 0;

  bool operator==(const MediaStamp&) const = default;
};

// Fails with "read {path}" (home as "~") around the system's error.
Result<MediaStamp> media_file_stamp(const std::filesystem::path& path);

struct StoryboardHeader {
  MediaStamp stamp;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double interval = 0;
  std::uint32_t slots = 0;
  double duration = 0;

  bool operator==(const StoryboardHeader&) const = default;
};

// The header a storyboard of media W × H pixels and `duration` seconds (above
// 0) gets: height 90, the width of that aspect rounded to an even number (2
// at least, 720 at most), one slot per max(duration / 3600, 2) seconds.
StoryboardHeader storyboard_header_for(MediaStamp stamp, std::uint32_t media_width,
                                       std::uint32_t media_height, double duration);

// The bytes of a header, and of one record.
std::string storyboard_header_bytes(const StoryboardHeader& header);
std::string storyboard_record_bytes(std::uint32_t slot, double time, std::string_view jpeg);

struct StoryboardSlot {
  bool done = false;
  double time = 0;  // the record's time; NaN for a slot without a keyframe
};

// A stored picture: its media time, and where its JPEG bytes lie in the file.
struct StoryboardEntry {
  double time = 0;
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
};

// A storyboard read into memory. It holds no open file and only grows: done
// slots stay done, entries stay. One thread at a time; its owner keeps it
// behind a lock of its own.
struct StoryboardIndex {
  std::filesystem::path path;
  StoryboardHeader header;  // its key with bytes that aren't UTF-8 as U+FFFD
  std::vector<StoryboardSlot> slot_table;
  std::vector<StoryboardEntry> entries;  // by time, times distinct
  std::uint64_t next_record = 0;         // file offset of the first record not read yet

  // Every slot has a record.
  bool complete() const;
  // The slots with a record.
  std::size_t done_count() const;
};

// A storyboard file opened for reading, through a buffer of 8 KiB.
class StoryboardReader {
 public:
  // The system's error, with "open {path}".
  static Result<StoryboardReader> open(const std::filesystem::path& path);

  // The file's length now.
  Result<std::uint64_t> length() const;
  // Moves to the offset, dropping what was buffered.
  void seek(std::uint64_t offset);
  // Moves forward to the offset, keeping the buffer when it holds it.
  void skip_to(std::uint64_t offset);
  // Reads exactly `size` bytes; a file that ends first is an error.
  Result<void> read(void* into, std::size_t size);
  std::uint64_t position() const { return position_; }

 private:
  explicit StoryboardReader(UniqueFd fd) : fd_(std::move(fd)) {}

  UniqueFd fd_;
  std::array<char, 8192> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::uint64_t position_ = 0;  // the file offset of buffer_[begin_]
};

// Opens and checks a storyboard and reads every whole record in it. Fails
// with "not a storyboard of this version" (magic or version), "not a
// storyboard" (key over 64 KiB, interval not above 0, slots outside
// 1..3600), or the reader's error (a file that ends inside its header).
Result<StoryboardIndex> open_storyboard(const std::filesystem::path& path);

// Reads the records appended since the last read, stopping before one that
// isn't whole yet (read again next time), or whose slot is out of range or
// picture longer than the cap (for good). Only read errors fail.
Result<void> read_storyboard_records(StoryboardIndex& index, StoryboardReader& reader);

// Enters one record: its slot done with its time; a picture (length above 0)
// joins the entries unless one with exactly that time is there. A picture
// whose time is NaN, which writers never make, only marks its slot.
void note_storyboard_frame(StoryboardIndex& index, std::uint32_t slot, double time, std::uint64_t offset,
                           std::uint32_t length);

// The time of the picture to show at t: where the slot of t and the one after
// it are done, the last picture at or before t (the first when all lie
// after); elsewhere the nearest picture (the earlier on a tie) when it lies
// within max(`within`, interval) of t (interval alone when `within` is NaN).
// None without pictures, and for a t that is NaN.
std::optional<double> storyboard_frame_near(const StoryboardIndex& index, double t, double within);

// The JPEG bytes of the picture of exactly that time: "no frame there" when
// there is none, else the read error.
Result<std::string> read_storyboard_frame(const StoryboardIndex& index, double time);

// Appends records to a storyboard file, each whole with one write.
class StoryboardWriter {
 public:
  // Opens the file for appending after cutting it to `keep` bytes (the end of
  // its last whole record).
  static Result<StoryboardWriter> resume(const std::filesystem::path& path, std::uint64_t keep);
  // Appends the record and enters it in `index`.
  Result<void> append(StoryboardIndex& index, std::uint32_t slot, double time, std::string_view jpeg);

 private:
  StoryboardWriter(UniqueFd fd, std::uint64_t end) : fd_(std::move(fd)), end_(end) {}

  UniqueFd fd_;
  std::uint64_t end_ = 0;
};

// Writes the header of a new storyboard to "<path without .sb>.sb-new" and
// renames it over `path`, making the storyboards folder when missing; then
// opens it as an empty storyboard.
Result<StoryboardIndex> start_storyboard(const std::filesystem::path& path, const StoryboardHeader& header);

// The key of a storyboard file: the path of the media it was made from.
// Fails as `open_storyboard` does.
Result<std::string> storyboard_source(const std::filesystem::path& file);

// Takes the VOD out of the storyboards queue; a build of it under way is
// stopped and waited for, at most 20 s (then a line goes to standard error).
// Hold no lock the build needs while calling it.
void unqueue_vod(WorkQueue<int64_t>& storyboards, int64_t vod_id);

// Takes the VOD out of the queue (a build under way is stopped, not waited
// for), deletes its storyboard files that can't be read or whose source
// file is gone, and queues the VOD once so what is left is built again.
void drop_vod_storyboards(WorkQueue<int64_t>& storyboards, const std::filesystem::path& root, int64_t vod_id);

// The VOD id of a storyboard file name "<id>-<anything>.sb", or none.
std::optional<int64_t> storyboard_file_vod_id(std::string_view name);

}  // namespace wq
