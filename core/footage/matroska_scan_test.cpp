/*
 * Tests the scan on files built byte by byte and on one that FFmpeg is writing at the time. Small
 * builder functions return strings that nest into blocks, clusters, a segment and a whole file, so
 * a case can leave out, reorder or cut off a part. The hand-made cases compare exact ends; the
 * live test checks that the end grows and comes close to the real length.
 */
#include "core/footage/matroska_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "core/testing/scoped_env.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

// Small Matroska files written element by element.
std::string id_bytes(std::uint32_t id) {
  // Leaves out leading zero bytes, so 0xE7 becomes one byte and 0x2AD7B1 three; a zero after the
  // first written byte stays.
  std::string bytes;
  for (int shift = 24; shift >= 0; shift -= 8)
    if (auto byte = static_cast<char>((id >> shift) & 0xFF); byte != 0 || !bytes.empty()) bytes += byte;
  return bytes;
}
// Sizes in the 8-byte form, as muxers that fill them in later write them.
std::string size_bytes(std::uint64_t size) {
  // The first byte 0x01 is the marker of an 8-byte size and holds no value bits, so the value has
  // the seven bytes after it.
  std::string bytes(1, '\x01');
  for (int shift = 48; shift >= 0; shift -= 8) bytes += static_cast<char>((size >> shift) & 0xFF);
  return bytes;
}
// The 8-byte form with all 56 value bits set, which the scan takes as an open size.
const std::string kOpenSize = "\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF";
std::string element(std::uint32_t id, const std::string& payload) {
  return id_bytes(id) + size_bytes(payload.size()) + payload;
}
std::string open_element(std::uint32_t id, const std::string& payload) {
  return id_bytes(id) + kOpenSize + payload;
}
// `width` fixes the number of payload bytes, with leading zeros kept, since the scan has to read
// integers of different lengths.
std::string uint_element(std::uint32_t id, std::uint64_t value, int width) {
  std::string bytes;
  for (int i = width - 1; i >= 0; --i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  return element(id, bytes);
}
// A SimpleBlock of a track (1-byte track number) at a relative time, with a
// few bytes of frame data.
std::string block(int track, std::int16_t relative) {
  // The 0x80 is the length marker of a one-byte number: track 1 is written as 0x81. The time
  // follows as two bytes, high byte first.
  std::string payload{static_cast<char>(0x80 | track),
                      static_cast<char>((relative >> 8) & 0xFF),
                      static_cast<char>(relative & 0xFF),
                      '\x80',
                      'f',
                      'r',
                      'a',
                      'm',
                      'e'};
  return element(0xA3, payload);
}
std::string block_group(int track, std::int16_t relative) {
  // The first 9 bytes are the ID (1) and the size (8). Cutting them leaves the payload, which is
  // wrapped again under the block ID that stands inside a group.
  std::string simple = block(track, relative);
  return element(0xA0, element(0xA1, simple.substr(9)) + uint_element(0xFB, 1, 1));
}
std::string cluster(std::uint64_t time, std::initializer_list<std::string> children) {
  // The timestamp goes first, so the children's relative times count from it; the case with a
  // block before the cluster time builds its cluster by hand instead.
  std::string payload = uint_element(0xE7, time, 4);
  for (const std::string& child : children) payload += child;
  return element(0x1F43B675, payload);
}
std::string info(std::uint64_t scale, int width = 3) {
  return element(0x1549A966, uint_element(0x2AD7B1, scale, width));
}
// The segment has an open size by default, which the scan walks to the file's end.
std::string matroska(std::initializer_list<std::string> segment_children, bool open_segment = true) {
  std::string header = element(0x1A45DFA3, element(0x4282, "matroska"));
  std::string segment;
  for (const std::string& child : segment_children) segment += child;
  return header + (open_segment ? open_element(0x18538067, segment) : element(0x18538067, segment));
}

// Leaves the recorded sizes as they were, so the last elements claim more bytes than the file
// holds.
std::string cut_short(const std::string& bytes, size_t count) {
  return bytes.substr(0, bytes.size() - count);
}

TEST(ScanMatroska, PlayableEndOfHandMadeFiles) {
  testing::TempDir dir;
  const std::string two_tracks =
      cluster(0, {block(1, 0), block(2, 0)}) + cluster(59000, {block(2, 500), block(1, 2000)});
  // Without an Info element the scale stays at 1,000,000, so both tracks end at 100 ticks = 0.1 s.
  // The cases with an unfinished second cluster expect this value: the first cluster still counts.
  const std::string complete = cluster(0, {block(1, 100), block(2, 100)});
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<double> end;
  } cases[] = {
      // audio (track 1) reaches 61.0 s, video (track 2) 59.5 s: every track has 59.5 s
      {"slowest track", matroska({info(1'000'000), two_tracks}), 59.5},
      {"segment of known size", matroska({info(1'000'000), two_tracks}, false), 59.5},
      {"track that stopped early",
       matroska({cluster(0, {block(1, 5), block(2, 5)}), cluster(9000, {block(1, 0)})}), 0.005},
      {"negative relative time", matroska({cluster(10000, {block(1, -2000)})}), 8.0},
      {"block before the cluster time",
       matroska({element(0x1F43B675, block(1, 700) + uint_element(0xE7, 50000, 4))}), 0.7},
      {"block group", matroska({cluster(3000, {block_group(1, 250)})}), 3.25},
      {"scale after the clusters", matroska({cluster(1000, {block(1, 0)}), info(500'000)}), 0.5},
      {"scale of size 0",
       matroska({cluster(1000, {block(1, 0)}), element(0x1549A966, element(0x2AD7B1, ""))}), 0.0},
      // a cluster FFmpeg is still writing: its recorded size runs past the file
      {"cluster still written", cut_short(matroska({complete, cluster(5000, {block(1, 0), block(2, 0)})}), 3),
       0.1},
      {"cluster of open size",
       matroska(
           {complete, open_element(0x1F43B675, uint_element(0xE7, 5000, 4) + block(1, 0) + block(2, 0))}),
       0.1},
      {"clusters without blocks", matroska({cluster(0, {}), cluster(1000, {})}), std::nullopt},
      {"shorter than its header", matroska({complete}).substr(0, 10), std::nullopt},
      {"not matroska", "RIFF....WAVEfmt ", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path path = dir / (std::string(c.name) + ".mkv");
    testing::write_file(path, c.bytes);
    auto end = scan_matroska(path);
    // Compared before the values, so that `*c.end` below is read when both have one.
    ASSERT_EQ(end.has_value(), c.end.has_value());
    if (end) {
      EXPECT_NEAR(*end, *c.end, 1e-9);
    }
  }
  EXPECT_EQ(scan_matroska(dir / "missing.mkv"), std::nullopt);
  // A folder can be opened for reading, so this reaches the check for a regular file.
  EXPECT_EQ(scan_matroska(dir.path()), std::nullopt);
}

TEST(ScanMatroska, TheEndGrowsWhileFFmpegWritesInRealTime) {
  testing::TempDir dir;
  const fs::path live = dir / "live.mkv";
  // "-re" makes FFmpeg read its input at playing speed, so writing takes about 4 s. Clusters of at
  // most 250 ms and a flush after each packet let complete clusters reach the file while the scan
  // is looking.
  const std::string command =
      "ffmpeg -y -nostdin -loglevel error -re -f lavfi -i testsrc2=size=160x120:rate=25:duration=4 "
      "-f lavfi -i sine=frequency=440:duration=4 -c:v libx264 -preset ultrafast -tune zerolatency -g 25 "
      "-c:a aac -cluster_time_limit 250 -flush_packets 1 '" +
      live.string() + "'";
  std::thread writer([&command] { EXPECT_EQ(std::system(command.c_str()), 0); });
  std::vector<double> seen;
  // Looks every 100 ms until four different ends were seen. The 20 s limit keeps the loop from
  // running on if the file doesn't grow.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       std::chrono::steady_clock::now() < until && seen.size() < 4;
       std::this_thread::sleep_for(std::chrono::milliseconds(100)))
    if (auto end = scan_matroska(live); end && (seen.empty() || *end != seen.back())) seen.push_back(*end);
  // Joined before the first ASSERT, which returns from the test on failure; the thread must not be
  // joinable by then.
  writer.join();
  ASSERT_GE(seen.size(), 3u) << "the scan saw the file grow";
  EXPECT_TRUE(std::ranges::is_sorted(seen));

  auto finished = scan_matroska(live);
  ASSERT_TRUE(finished);
  // Of 100 pictures at 25 a second the last starts 3.96 s after the first, and the scan tells
  // start times, so the end stays a little short of the full 4 s.
  EXPECT_GT(*finished, 3.5);
  EXPECT_LE(*finished, 4.0);
  // The same file cut in half plays to somewhere before its end.
  const std::string bytes = testing::read_file(live);
  // Half of the bytes, wherever that falls: the walk is expected to stop at the element cut
  // through and keep the clusters before it.
  testing::write_file(dir / "half.mkv", bytes.substr(0, bytes.size() / 2));
  auto half = scan_matroska(dir / "half.mkv");
  ASSERT_TRUE(half);
  EXPECT_LT(*half, *finished);
  EXPECT_GT(*half, 0.5);
}

}  // namespace
}  // namespace wq
