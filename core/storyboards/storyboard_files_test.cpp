/*
 * Checks the storyboard file format from both sides: files built byte by byte here are opened by
 * the code under test, and the bytes that code writes are compared with the ones built here. An
 * index remembers where its next unread record starts, so several tests open a file once, let it
 * grow, and go on from the same index with a StoryboardReader. Pictures are short strings such as
 * "AAAA", since nothing here decodes them. The last two tests leave the format and check how a job
 * queue and the boards on disk are kept in step.
 */
#include "core/storyboards/storyboard_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <thread>
#include <tuple>

#include "core/store/paths.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

// T sets the width of the field in the file, so callers name it outright: left to deduction, a
// literal like 1000 would be an int of 4 bytes where the layout has 8.
template <typename T>
void put(std::string& out, T value) {
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof value);  // the machine is little-endian
  // Appends by length, not as a C string, because small numbers are mostly zero bytes.
  out.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// A storyboard header made from `source`, with one empty record after it.
std::string storyboard_bytes(const std::string& source, std::string magic = "WQSB", std::uint32_t slots = 10,
                             double interval = 1.5) {
  std::string out = magic;
  put<std::uint32_t>(out, 1);
  put<std::uint32_t>(out, static_cast<std::uint32_t>(source.size()));
  out += source;
  // This size and the time below must stay equal to the stamps given in header_of and in
  // AHeaderAloneOpensEmpty, which compares whole headers byte for byte.
  put<std::uint64_t>(out, 1000);
  put<std::uint64_t>(out, 123456789);
  put<std::uint32_t>(out, 160);
  put<std::uint32_t>(out, 90);
  put<double>(out, interval);
  put<std::uint32_t>(out, slots);
  put<double>(out, 15.0);
  // The empty record starts here: slot 0, time 0.0, length 0, 16 bytes in all. A test that wants
  // the header alone has to cut them off again.
  put<std::uint32_t>(out, 0);
  put<double>(out, 0.0);
  put<std::uint32_t>(out, 0);
  return out;
}

// Each bad case breaks one thing in an otherwise good file. The limits lie just outside what is
// allowed: 0 slots and 3601 slots, where 3600 is the most a header gets. The 30-byte cut passes
// the 12 fixed bytes, the 6 of the key and the 8 of the size, and ends inside the modification
// time.
TEST(StoryboardFiles, TheHeaderNamesItsSource) {
  testing::TempDir dir;
  struct Case {
    std::string bytes;
    std::string answer;
  } cases[] = {
      {storyboard_bytes("/videos/a b.mp4"), "/videos/a b.mp4"},
      {storyboard_bytes("/v.mp4", "WQSC"), "! not a storyboard of this version"},
      {storyboard_bytes("/v.mp4", "WQSB", 0), "! not a storyboard"},
      {storyboard_bytes("/v.mp4", "WQSB", 3601), "! not a storyboard"},
      {storyboard_bytes("/v.mp4", "WQSB", 10, 0.0), "! not a storyboard"},
      {storyboard_bytes("/v.mp4").substr(0, 30), "! the file ends too early"},
      {"", "! the file ends too early"},
  };
  for (const Case& c : cases) {
    testing::write_file(dir / "x.sb", c.bytes);
    auto source = storyboard_source(dir / "x.sb");
    EXPECT_EQ(source ? *source : "! " + source.error().text(), c.answer);
  }
}

// The duration is derived, so the slots exactly cover the media: by default 6 slots of 2 seconds
// make 12.0.
StoryboardHeader header_of(std::string key, std::uint32_t slots = 6, double interval = 2.0) {
  return StoryboardHeader{{std::move(key), 1000, 123456789}, 160, 90, interval, slots, interval * slots};
}

// Makes a record's head without its picture, so a test can promise a length that the bytes after
// it don't keep.
std::string head_of(std::uint32_t slot, double time, std::uint32_t length) {
  std::string out;
  put<std::uint32_t>(out, slot);
  put<double>(out, time);
  put<std::uint32_t>(out, length);
  return out;
}

// As a record's time, together with an empty picture, this marks a slot as done though it has no
// frame. As a search argument it must find nothing.
const double kNan = std::numeric_limits<double>::quiet_NaN();

// Keeps the index's own order, so comparing the result checks the sorting as well as the content.
std::vector<double> entry_times(const StoryboardIndex& index) {
  std::vector<double> times;
  for (const StoryboardEntry& entry : index.entries) times.push_back(entry.time);
  return times;
}

std::vector<bool> done_slots(const StoryboardIndex& index) {
  std::vector<bool> done;
  for (const StoryboardSlot& slot : index.slot_table) done.push_back(slot.done);
  return done;
}

// What the writer makes is the layout a reader expects, byte for byte; a
// file of a header alone (an empty key too) opens with nothing done.
TEST(StoryboardFiles, AHeaderAloneOpensEmpty) {
  testing::TempDir dir;
  std::string expected = storyboard_bytes("/videos/a b.mp4", "WQSB", 10, 1.5);
  // Drops the empty record that storyboard_bytes puts at the end, which leaves the header alone.
  expected.resize(expected.size() - kStoryboardRecordHead);
  StoryboardHeader header{{"/videos/a b.mp4", 1000, 123456789}, 160, 90, 1.5, 10, 15.0};
  EXPECT_EQ(storyboard_header_bytes(header), expected);

  for (const StoryboardHeader& written : {header, header_of("")}) {
    testing::write_file(dir / "x.sb", storyboard_header_bytes(written));
    auto index = open_storyboard(dir / "x.sb");
    ASSERT_TRUE(index) << index.error().text();
    EXPECT_EQ(index->header, written);
    // The fixed fields take 56 bytes: 12 for magic, version and key length, 16 for size and time,
    // 8 for width and height, and 20 for interval, slots and duration. The key comes on top, so
    // the first record starts at 56 when it is empty.
    EXPECT_EQ(index->next_record, 56 + written.stamp.key.size());
    EXPECT_EQ(index->done_count(), 0u);
    EXPECT_EQ(index->slot_table.size(), written.slots);
    EXPECT_TRUE(index->entries.empty());
    // With no entries there is no answer, however wide the allowed distance.
    EXPECT_EQ(storyboard_frame_near(*index, 1.0, 100.0), std::nullopt);
  }
}

TEST(StoryboardFiles, TheHeaderFollowsTheMedia) {
  struct Case {
    std::uint32_t width, height;
    double duration;
    std::uint32_t board_width;
    // Two seconds at least, and more once 3600 such slots can't cover the media: 7200 seconds
    // still get 2.0, while 36000 get 10.0. Half a second of media still gets one slot.
    double interval;
    std::uint32_t slots;
  } cases[] = {
      {1920, 1080, 10, 160, 2.0, 5},        {1920, 1080, 36'000, 160, 10.0, 3600},
      {1920, 1080, 7'200, 160, 2.0, 3600},  {1080, 1920, 60, 50, 2.0, 30},
      {9000, 1000, 60, 720, 2.0, 30},       {1, 1000, 60, 2, 2.0, 30},
      {640, 0, 0.5, 720, 2.0, 1},           {1920, 1080, 7'201, 160, 7'201.0 / 3600, 3600},
  };
  for (const Case& c : cases) {
    const StoryboardHeader header = storyboard_header_for({"k", 1, 2}, c.width, c.height, c.duration);
    EXPECT_EQ(header.width, c.board_width) << c.width << "x" << c.height;
    EXPECT_EQ(header.height, 90u);
    EXPECT_DOUBLE_EQ(header.interval, c.interval) << c.duration;
    EXPECT_EQ(header.slots, c.slots) << c.duration;
    EXPECT_EQ(header.duration, c.duration);
  }
}

// Records are taken while whole: a picture cut short waits for its rest; a
// record of a slot out of range stops the reading for good.
TEST(StoryboardFiles, ReadsWholeRecordsAsTheyArrive) {
  testing::TempDir dir;
  const fs::path file = dir / "x.sb";
  std::string bytes = storyboard_header_bytes(header_of("/v.mp4"));
  // Where the first record will start, kept to check a picture's offset further down.
  const std::uint64_t first = bytes.size();
  bytes += storyboard_record_bytes(2, 4.0, "AAAA");
  bytes += storyboard_record_bytes(1, kNan, "");
  bytes += storyboard_record_bytes(3, 4.0, "BB");  // the same keyframe again: kept once
  bytes += storyboard_record_bytes(0, 0.0, "CCC");
  const std::string cut = storyboard_record_bytes(5, 10.0, "DDDDDD");
  // 19 bytes are the 16 of the head and 3 of the 6 picture bytes, so the head can be read but the
  // record isn't whole.
  testing::write_file(file, bytes + cut.substr(0, 19));

  auto index = open_storyboard(file);
  ASSERT_TRUE(index) << index.error().text();
  // Slot 1 counts as done without a picture, and slot 3 though its picture was dropped as a
  // repeat. Done means that a slot was handled, not that it has an entry of its own.
  EXPECT_EQ(done_slots(*index), (std::vector<bool>{true, true, true, true, false, false}));
  EXPECT_TRUE(std::isnan(index->slot_table[1].time));
  EXPECT_EQ(index->slot_table[3].time, 4.0);
  EXPECT_EQ(entry_times(*index), (std::vector<double>{0.0, 4.0}));
  // Entries are sorted by time, so entry 1 is the record written first. Its offset points at the
  // picture, behind the record's head.
  EXPECT_EQ(index->entries[1].offset, first + kStoryboardRecordHead);
  EXPECT_EQ(read_storyboard_frame(*index, 4.0).value_or("!"), "AAAA");
  // The position stays at the start of the unfinished record, so the next pass reads that record
  // again from its head.
  EXPECT_EQ(index->next_record, bytes.size());

  // The header has 6 slots, so slot 6 is the first one out of range. The good record for slot 4
  // behind it shows that reading doesn't skip ahead.
  testing::write_file(file, bytes + cut + storyboard_record_bytes(6, 12.0, "E") +
                                storyboard_record_bytes(4, 8.0, "F"));
  EXPECT_EQ(open_storyboard(file)->next_record, bytes.size() + cut.size());
  auto reader = StoryboardReader::open(file);
  ASSERT_TRUE(reader);
  ASSERT_TRUE(read_storyboard_records(*index, *reader));
  EXPECT_EQ(entry_times(*index), (std::vector<double>{0.0, 4.0, 10.0}));
  EXPECT_EQ(read_storyboard_frame(*index, 10.0).value_or("!"), "DDDDDD");
  EXPECT_FALSE(index->slot_table[4].done);
  // A second pass must stop at the same bad record again, without moving past it.
  ASSERT_TRUE(read_storyboard_records(*index, *reader));
  EXPECT_FALSE(index->slot_table[4].done);
  EXPECT_EQ(index->next_record, bytes.size() + cut.size());

  // A picture longer than any thumbnail is damage: reading stops there.
  testing::write_file(file, bytes + head_of(4, 8.0, kStoryboardMaxPicture + 1) +
                                std::string(kStoryboardMaxPicture + 1, 'x'));
  EXPECT_EQ(open_storyboard(file)->next_record, bytes.size());
}

// Records that come in any order, in one pass and over several as a board
// grows, end up in time order; of records with one time the first read
// stays, also when it was read in an earlier pass.
TEST(StoryboardFiles, RecordsInAnyOrderAreSortedAndTheFirstOfATimeStays) {
  testing::TempDir dir;
  const fs::path file = dir / "x.sb";
  std::string bytes = storyboard_header_bytes(header_of("/v.mp4", 8));
  // The picture letters follow the order in the file, so the letter found for a time tells which
  // of two records was kept: at 2.0, "B" came before "D".
  for (const auto& [slot, time, jpeg] : std::vector<std::tuple<std::uint32_t, double, std::string>>{
           {5, 10.0, "A"}, {1, 2.0, "B"}, {3, 6.0, "C"}, {1, 2.0, "D"}, {0, 0.5, "E"}})
    bytes += storyboard_record_bytes(slot, time, jpeg);
  testing::write_file(file, bytes);
  auto index = open_storyboard(file);
  ASSERT_TRUE(index) << index.error().text();
  EXPECT_EQ(entry_times(*index), (std::vector<double>{0.5, 2.0, 6.0, 10.0}));
  EXPECT_EQ(read_storyboard_frame(*index, 2.0).value_or("!"), "B");

  // 6.0 repeats a time from the earlier pass and 4.0 repeats one within this pass, so "C" and "H"
  // must win over "G" and "J".
  for (const auto& [slot, time, jpeg] : std::vector<std::tuple<std::uint32_t, double, std::string>>{
           {7, 14.0, "F"}, {3, 6.0, "G"}, {2, 4.0, "H"}, {6, 12.0, "I"}, {2, 4.0, "J"}})
    bytes += storyboard_record_bytes(slot, time, jpeg);
  testing::write_file(file, bytes);
  auto reader = StoryboardReader::open(file);
  ASSERT_TRUE(reader);
  ASSERT_TRUE(read_storyboard_records(*index, *reader));
  EXPECT_EQ(entry_times(*index), (std::vector<double>{0.5, 2.0, 4.0, 6.0, 10.0, 12.0, 14.0}));
  EXPECT_EQ(read_storyboard_frame(*index, 6.0).value_or("!"), "C");
  EXPECT_EQ(read_storyboard_frame(*index, 4.0).value_or("!"), "H");
  EXPECT_EQ(index->next_record, bytes.size());
}

TEST(StoryboardFiles, PicksTheFrameOnScreenOrANearOne) {
  StoryboardIndex index;
  index.header = header_of("/v.mp4");
  index.slot_table.assign(6, {});
  for (double time : {10.0, 0.0, 4.0}) note_storyboard_frame(index, 0, time, 100, 1);
  // Noting a frame also touches its slot, so the table is reset here. The cases below set the done
  // flags alone, while the entries at 0, 4 and 10 stay.
  index.slot_table.assign(6, {});
  struct Case {
    std::vector<std::uint32_t> done;
    double t;
    double within;
    std::optional<double> answer;
  } cases[] = {
      // Built around t: the keyframe at or before t, whatever the distance.
      {{0, 1, 2, 3, 4, 5}, 3.5, 0.1, 0.0},
      {{0, 1, 2, 3, 4, 5}, 4.0, 0.1, 4.0},
      {{0, 1, 2, 3, 4, 5}, 9.9, 0.1, 4.0},
      {{0, 1, 2, 3, 4, 5}, 100.0, 0.1, 10.0},  // past the last slot: the last slot
      {{0, 1, 2, 3, 4, 5}, -3.0, 0.1, 0.0},
      {{5}, 11.0, 0.1, 10.0},  // the last slot needs no next one
      // Not built around t: the nearest, within max(within, interval).
      {{0, 2, 5}, 3.5, 0.1, 4.0},
      {{0, 2, 5}, 7.0, 0.1, std::nullopt},  // 4 and 10 both 3 away: the earlier, too far
      {{0, 2, 5}, 7.0, 3.0, 4.0},
      {{0, 2, 5}, 7.0, kNan, std::nullopt},
      {{}, 2.0, 0.1, 0.0},  // a tie goes to the earlier
      {{0, 1, 2, 3, 4, 5}, kNan, 0.1, std::nullopt},
  };
  // Slots are 2 seconds long, so 3.5 lies in slot 1. With all slots done, the answer is 0.0,
  // though 4.0 is nearer. With slot 1 missing, the nearest counts: 4.0, half a second away. The
  // distance limit includes its end: at 2.0 with nothing done, 0 and 4 are both exactly one
  // interval away and 0.0 is still given.
  for (const Case& c : cases) {
    for (auto& slot : index.slot_table) slot.done = false;
    for (std::uint32_t slot : c.done) index.slot_table[slot].done = true;
    EXPECT_EQ(storyboard_frame_near(index, c.t, c.within), c.answer) << c.t << " within " << c.within;
  }
}

TEST(StoryboardFiles, AFrameIsReadAtItsExactTime) {
  testing::TempDir dir;
  const fs::path file = dir / "x.sb";
  const std::string picture(9000, 'P');  // longer than the reader's buffer
  testing::write_file(file, storyboard_header_bytes(header_of("/v.mp4")) +
                                storyboard_record_bytes(0, 0.04, picture) + storyboard_record_bytes(1, 2.0, "Q"));
  auto index = open_storyboard(file);
  ASSERT_TRUE(index);
  EXPECT_EQ(read_storyboard_frame(*index, 0.04).value_or("!"), picture);
  EXPECT_EQ(read_storyboard_frame(*index, 2.0).value_or("!"), "Q");
  // The time is a key that must match exactly, not a position to search near: callers pass on a
  // time that an entry holds.
  EXPECT_EQ(read_storyboard_frame(*index, 0.0400001).error().text(), "no frame there");
  // Cuts the file where the second picture begins. The index still lists that entry, so the lookup
  // succeeds and the failure comes from reading the bytes.
  fs::resize_file(file, index->entries[1].offset);
  EXPECT_EQ(read_storyboard_frame(*index, 2.0).error().text(), "the file ends too early");
}

// The writer's records reach a reader of the same file; resuming cuts a
// record a crash left short.
TEST(StoryboardFiles, AWriterAppendsAndResumes) {
  testing::TempDir dir;
  const fs::path file = dir / "boards" / "5-x.sb";
  // The folder "boards" doesn't exist yet, so starting a board has to make it.
  auto written = start_storyboard(file, header_of("/v.mp4"));
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_FALSE(fs::exists(dir / "boards" / "5-x.sb-new"));
  // Opened before any record is written, so this index can only learn of the records by reading
  // on.
  auto reading = open_storyboard(file);
  ASSERT_TRUE(reading);

  auto writer = StoryboardWriter::resume(file, written->next_record);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->append(*written, 3, 6.0, "six"));
  // Appending also updates the index passed in, so the writer's own index needs no reading pass. A
  // slot without a frame is recorded too.
  ASSERT_TRUE(writer->append(*written, 0, kNan, ""));
  EXPECT_EQ(read_storyboard_frame(*written, 6.0).value_or("!"), "six");

  auto reader = StoryboardReader::open(file);
  ASSERT_TRUE(reader);
  ASSERT_TRUE(read_storyboard_records(*reading, *reader));
  EXPECT_EQ(done_slots(*reading), done_slots(*written));
  EXPECT_EQ(reading->next_record, written->next_record);

  {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    // Promises 100 picture bytes and gives 9. The stream's scope ends right after, which flushes
    // the bytes before the file is opened again.
    out << head_of(4, 8.0, 100) << "cut short";
  }
  auto reopened = open_storyboard(file);
  ASSERT_TRUE(reopened);
  auto resumed = StoryboardWriter::resume(file, reopened->next_record);
  ASSERT_TRUE(resumed);
  ASSERT_TRUE(resumed->append(*reopened, 4, 8.0, "eight"));
  auto last = open_storyboard(file);
  ASSERT_TRUE(last);
  EXPECT_EQ(entry_times(*last), (std::vector<double>{6.0, 8.0}));
  EXPECT_EQ(read_storyboard_frame(*last, 8.0).value_or("!"), "eight");
  // Shows that the leftover was cut off and not just written over: it was 25 bytes long and the
  // new record is 21, so 4 stray bytes would remain at the end.
  EXPECT_EQ(fs::file_size(file), last->next_record);
}

TEST(StoryboardFiles, AStampNamesTheFileAsGiven) {
  testing::TempDir dir;
  testing::write_file(dir / "a.mp4", "12345");
  // The "." must survive in the key, which is the path as given and not a tidied form of it.
  const fs::path given = dir / "." / "a.mp4";
  auto stamp = media_file_stamp(given);
  ASSERT_TRUE(stamp) << stamp.error().text();
  EXPECT_EQ(stamp->key, given.string());
  EXPECT_EQ(stamp->size, 5u);
  struct stat st;
  ASSERT_EQ(::stat(given.c_str(), &st), 0);
  // Whole seconds and nanoseconds joined into one count of nanoseconds, so two changes within one
  // second still differ.
  EXPECT_EQ(stamp->modified, static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000 +
                                 static_cast<std::uint64_t>(st.st_mtim.tv_nsec));
  // The message shortens the home folder to "~", so the temporary folder is made the home to get a
  // text that is the same on every run.
  testing::ScopedEnv home("HOME", dir.path().string());
  EXPECT_EQ(media_file_stamp(dir / "gone.mp4").error().text(),
            "read ~/gone.mp4: it isn't there");
}

TEST(StoryboardFiles, DroppingKeepsOnlyBoardsWhoseSourceIsThere) {
  testing::TempDir dir;
  const fs::path root = dir / "root";
  // The key is left empty because only the folder of the path is used.
  const fs::path boards = storyboard_path(root, 5, "").parent_path();
  fs::create_directories(boards);
  testing::write_file(dir / "kept.mp4", "x");
  testing::write_file(boards / "5-a.sb", storyboard_bytes((dir / "kept.mp4").string()));
  testing::write_file(boards / "5-b.sb", storyboard_bytes((dir / "gone.mp4").string()));
  testing::write_file(boards / "5-c.sb", "garbage");
  // Its source is gone as well, but it belongs to 6. Dropping for 5 must leave it alone.
  testing::write_file(boards / "6-a.sb", storyboard_bytes((dir / "gone.mp4").string()));
  WorkQueue<int64_t> queue;
  queue.queue_job(5);
  queue.queue_job(6);
  queue.queue_job(5);

  drop_vod_storyboards(queue, root, 5);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(boards)) left.push_back(entry.path().filename().string());
  // A directory is listed in no particular order.
  std::ranges::sort(left);
  EXPECT_EQ(left, (std::vector<std::string>{"5-a.sb", "6-a.sb"}));
  // Queued once again at the back, to build what is left.
  EXPECT_EQ(queue.snapshot().second, (std::vector<int64_t>{6, 5}));
}

TEST(StoryboardFiles, UnqueueingStopsTheBuildAndWaitsForIt) {
  WorkQueue<int64_t> queue;
  queue.queue_job(5);
  queue.queue_job(7);
  queue.queue_job(5);
  auto [running, stop] = queue.take_next_job();
  // Stands in for a build that looks at its stop flag between steps. The capture gives the thread
  // its own copy of the handle.
  std::thread build([&queue, stop = stop] {
    while (!stop->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    queue.finish_job();
  });
  unqueue_vod(queue, running);
  // If unqueueing didn't raise the flag, the thread would never end and this join would hang.
  build.join();
  EXPECT_EQ(queue.snapshot().first, std::nullopt);
  // The second request for 5 must be gone too, or the build would start again.
  EXPECT_EQ(queue.snapshot().second, (std::vector<int64_t>{7}));
}

}  // namespace
}  // namespace wq
