/*
 * Walks a Matroska file's element headers and works out the time that all tracks seen so far have
 * reached. The reader supplies bytes, headers and seeks, and the scan keeps the latest block time
 * of each track across clusters. The entry function checks the file's start, then hands Info and
 * Cluster elements to the scan and seeks past the rest. An unreadable or unfinished element ends
 * the walk, but the times gathered until then still give the result. The file's length is taken
 * once at the start and bounds the walk.
 */
#include "core/footage/matroska_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <ranges>
#include <unordered_map>

#include "core/base/unique_fd.h"

namespace wq {
namespace {

// IDs are written with their length marker, as vint(true) returns them: 0x1A starts with three
// zero bits, so that ID is four bytes long, while 0xA3 is one.
constexpr std::uint32_t kEbmlHeader = 0x1A45DFA3;
constexpr std::uint32_t kSegment = 0x18538067;
constexpr std::uint32_t kInfo = 0x1549A966;
constexpr std::uint32_t kTimestampScale = 0x2AD7B1;
constexpr std::uint32_t kCluster = 0x1F43B675;
constexpr std::uint32_t kClusterTimestamp = 0xE7;
constexpr std::uint32_t kSimpleBlock = 0xA3;
constexpr std::uint32_t kBlockGroup = 0xA0;
constexpr std::uint32_t kBlock = 0xA1;

// "open" is a size whose value bits are all set, so the element's end isn't known; "failed" means
// no header could be read.
enum class SizeState { known, open, failed };

// The defaults describe a failure, so header() can return early with an untouched value.
struct Header {
  std::uint32_t id = 0;
  SizeState size_state = SizeState::failed;
  std::uint64_t size = 0;
};

// Reads the file forward through a buffer, counting the absolute position;
// `limit` is the file's length when the scan began (the file may grow
// meanwhile; what lies beyond is not looked at).
class CountingReader {
 public:
  CountingReader(int fd, std::uint64_t limit) : fd_(fd), limit_(limit) {}

  std::uint64_t position() const { return position_; }
  std::uint64_t limit() const { return limit_; }

  // The next byte, refilling the buffer when it is used up; none at the end of the file or on a
  // read error. At a refill the descriptor stands at position_, which therefore becomes the
  // buffer's start. A short read is fine, as filled_ holds what came.
  std::optional<std::uint8_t> byte() {
    if (next_ == filled_) {
      ssize_t got;
      do got = ::read(fd_, buffer_.data(), buffer_.size());
      while (got < 0 && errno == EINTR);
      if (got <= 0) return std::nullopt;
      buffer_start_ = position_;
      next_ = 0;
      filled_ = static_cast<size_t>(got);
    }
    ++position_;
    return buffer_[next_++];
  }

  // The end of `size` bytes from here, none when it lies past `limit`.
  std::optional<std::uint64_t> end_after(std::uint64_t size) const {
    // Compares with the room left instead of adding first: a huge recorded size would wrap the sum
    // around and pass as a small offset.
    if (position_ > limit_ || size > limit_ - position_) return std::nullopt;
    return position_ + size;
  }

  bool seek(std::uint64_t offset) {
    if (offset > limit_) return false;
    // Short skips stay in the buffer and cost no system call. The buffer's very end counts as
    // inside, because the descriptor already stands there and the next byte() refills from it.
    if (offset >= buffer_start_ && offset <= buffer_start_ + filled_) {
      next_ = static_cast<size_t>(offset - buffer_start_);
      position_ = offset;
      return true;
    }
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
    position_ = buffer_start_ = offset;
    // Marks the buffer as empty; without this byte() would go on handing out bytes from the old
    // place.
    next_ = filled_ = 0;
    return true;
  }

  // A variable-length integer: an ID keeps its length marker, a size drops
  // it. `all_ones` tells a size whose value bits are all set (unknown size).
  std::optional<std::uint64_t> vint(bool keep_marker, bool* all_ones = nullptr) {
    auto first = byte();
    // A first byte of 0 has no marker bit, which would mean more than 8 bytes.
    if (!first || *first == 0) return std::nullopt;
    // The zero bits before the marker tell how many bytes follow. For 0x40 0x05 that is 1; as a
    // size, the mask 0x3F drops the marker and the value is 5, as an ID it stays 0x4005.
    int further = std::countl_zero(*first);
    std::uint64_t value = keep_marker ? *first : (*first & (0xFFu >> (further + 1)));
    for (int i = 0; i < further; ++i) {
      auto next = byte();
      if (!next) return std::nullopt;
      value = (value << 8) | *next;
    }
    // A value of n bytes has 7 * n value bits: the single byte 0xFF gives 127 = 2^7 - 1 and so
    // counts as all ones. This works with the marker dropped only.
    if (all_ones) *all_ones = value == (std::uint64_t{1} << (7 * (further + 1))) - 1;
    return value;
  }

  // Leaves the position at the first payload byte, from which callers work out the element's end.
  Header header() {
    Header header;
    if (position_ >= limit_) return header;
    auto id = vint(true);
    if (!id) return header;
    bool open = false;
    auto size = vint(false, &open);
    if (!size) return header;
    header.id = static_cast<std::uint32_t>(*id);
    header.size = *size;
    header.size_state = open ? SizeState::open : SizeState::known;
    return header;
  }

  // `size` bytes big-endian (at most 8).
  std::optional<std::uint64_t> unsigned_value(std::uint64_t size) {
    // A size of 0 reads nothing and gives 0. The bytes 07 A1 20 give 500000. Callers check the
    // size first, since more than 8 bytes would shift the first ones out.
    std::uint64_t value = 0;
    for (std::uint64_t i = 0; i < size; ++i) {
      auto next = byte();
      if (!next) return std::nullopt;
      value = (value << 8) | *next;
    }
    return value;
  }

 private:
  int fd_;
  std::uint64_t limit_;
  std::uint64_t position_ = 0;
  std::uint64_t buffer_start_ = 0;
  std::array<std::uint8_t, 65536> buffer_{};
  // position_ equals buffer_start_ + next_ between calls; byte() and seek() change them together.
  size_t next_ = 0, filled_ = 0;
};

class Scan {
 public:
  explicit Scan(CountingReader& reader) : reader_(reader) {}

  // Expects the reader at the first child and `end` within the file. False ends the whole walk.
  bool info(std::uint64_t end) {
    while (reader_.position() < end) {
      Header child = reader_.header();
      if (child.size_state != SizeState::known) return false;
      if (child.id == kTimestampScale) {
        if (child.size > 8) return false;
        auto scale = reader_.unsigned_value(child.size);
        if (!scale) return false;
        timestamp_scale_ = *scale;
      } else if (auto child_end = reader_.end_after(child.size); !child_end || !reader_.seek(*child_end)) {
        return false;
      }
    }
    return true;
  }

  // Times here are in ticks; the scale is applied at the end, so an Info element may come after
  // the clusters.
  bool cluster(std::uint64_t end) {
    // A block that comes before the cluster's timestamp is counted from 0.
    std::int64_t cluster_time = 0;
    while (reader_.position() < end) {
      Header child = reader_.header();
      if (child.size_state != SizeState::known) return false;
      // None when the child runs past the file: it is still read up to there,
      // then the walk gives up.
      std::optional<std::uint64_t> child_end = reader_.end_after(child.size);
      if (child.id == kClusterTimestamp) {
        if (child.size > 8) return false;
        auto time = reader_.unsigned_value(child.size);
        if (!time) return false;
        cluster_time = static_cast<std::int64_t>(*time);
      } else if (child.id == kSimpleBlock) {
        // block() reads just the start of the payload; the seek at the end of the loop skips the
        // frames.
        if (!block(cluster_time)) return false;
      } else if (child.id == kBlockGroup) {
        while (reader_.position() < child_end.value_or(reader_.limit())) {
          Header part = reader_.header();
          if (part.size_state != SizeState::known) return false;
          auto part_end = reader_.end_after(part.size);
          if (part.id == kBlock && !block(cluster_time)) return false;
          if (!part_end || !reader_.seek(*part_end)) return false;
        }
      }
      if (!child_end || !reader_.seek(*child_end)) return false;
    }
    return true;
  }

  std::optional<double> playable_end() const {
    if (latest_.empty()) return std::nullopt;
    // Tracks that reached 61000 and 59500 ticks give 59500, and at 1,000,000 ns a tick 59.5 s.
    // These are the blocks' start times; how long a block lasts isn't added.
    std::int64_t earliest = std::ranges::min(latest_ | std::views::values);
    return static_cast<double>(earliest) * static_cast<double>(timestamp_scale_) / 1e9;
  }

 private:
  // A block's track and time relative to its cluster; the flags, lacing
  // and frames are never read.
  bool block(std::int64_t cluster_time) {
    auto track = reader_.vint(false);
    if (!track) return false;
    auto relative = reader_.unsigned_value(2);
    if (!relative) return false;
    // The two bytes are a signed offset: F8 30 is 63536 unsigned and -2000 as int16, so in a
    // cluster at 10000 the block lies at 8000.
    std::int64_t time = cluster_time + static_cast<std::int16_t>(static_cast<std::uint16_t>(*relative));
    auto [entry, added] = latest_.try_emplace(*track, time);
    // Keeps the larger time, so a block stored out of time order doesn't move the track back.
    if (!added) entry->second = std::max(entry->second, time);
    return true;
  }

  CountingReader& reader_;
  // Used when no scale is read: 1,000,000 ns, so a tick is a millisecond.
  std::uint64_t timestamp_scale_ = 1'000'000;
  // Latest block time by track number. A track enters with its first block, so an empty map means
  // no block was read.
  std::unordered_map<std::uint64_t, std::int64_t> latest_;
};

}  // namespace

std::optional<double> scan_matroska(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from waiting on a named pipe without a writer; the check for a
  // regular file then turns the pipe away.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file) return std::nullopt;
  struct stat facts {};
  if (::fstat(file.get(), &facts) != 0 || !S_ISREG(facts.st_mode)) return std::nullopt;
  // On the heap because the reader holds its 64 KiB buffer inside itself.
  auto reader = std::make_unique<CountingReader>(file.get(), static_cast<std::uint64_t>(facts.st_size));

  Header ebml = reader->header();
  if (ebml.id != kEbmlHeader || ebml.size_state != SizeState::known) return std::nullopt;
  auto ebml_end = reader->end_after(ebml.size);
  if (!ebml_end || !reader->seek(*ebml_end)) return std::nullopt;
  Header segment = reader->header();
  if (segment.size_state == SizeState::failed || segment.id != kSegment) return std::nullopt;
  // A segment of open size, or one whose size runs past the file, is walked to the file's present
  // end.
  std::uint64_t segment_end = reader->limit();
  if (segment.size_state == SizeState::known)
    if (auto end = reader->end_after(segment.size)) segment_end = *end;

  Scan scan(*reader);
  while (reader->position() < segment_end) {
    Header element = reader->header();
    // Also ends at a cluster of open size, whose end can't be told.
    if (element.size_state != SizeState::known) break;
    auto end = reader->end_after(element.size);
    if (!end) break;  // not completely written yet
    if (element.id == kCluster && !scan.cluster(*end)) break;
    if (element.id == kInfo && !scan.info(*end)) break;
    // Skips elements of other kinds; after a cluster or Info it puts the reader exactly at the
    // element's recorded end.
    if (!reader->seek(*end)) break;
  }
  return scan.playable_end();
}

}  // namespace wq
