#include "core/footage/footage_tidy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "core/clips/testing/model_fixture.h"
#include "core/library_files/library_files.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FootageSweepTest : public ::testing::Test {
 protected:
  void add(const std::string& name, std::chrono::minutes last_used, const std::string& bytes = "footage") {
    testing::write_file(dir / name, bytes);
    const auto when = std::chrono::system_clock::now() - last_used;
    ASSERT_TRUE(touch_file(dir / name, when));
    ASSERT_TRUE(mark_file_used(dir / name, when));
  }
  std::vector<std::string> left() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
  }
  testing::TempDir dir;
};

TEST_F(FootageSweepTest, AnHourUnusedGoesUnlessAnEditNeedsIt) {
  add("12-0-300000.mkv", 61min);       // an edit plays 250 s to 400 s of VOD 12
  add("12-300000-600000.mkv", 61min);  // its end lies after the piece's start...
  add("12-400000-500000.mkv", 61min);  // ...this one starts at the piece's end
  add("13-0-300000.mkv", 59min);
  add("13-300000-600000.mkv", 61min);
  add("notes.txt", 61min);
  add("14-0-1000.part.mkv", 600min);
  // Written long ago and used lately: a use marks the access time.
  add("15-0-1000.mkv", 600min);
  ASSERT_TRUE(mark_file_used(dir / "15-0-1000.mkv", std::chrono::system_clock::now() - 5min));
  sweep_footage(dir.path(), {{12, 250, 400}}, false);
  EXPECT_EQ(left(), (std::vector<std::string>{"12-0-300000.mkv", "12-300000-600000.mkv", "13-0-300000.mkv",
                                              "14-0-1000.part.mkv", "15-0-1000.mkv"}));

  // Clearing takes every file no edit needs, however recent; never a part file.
  fs::remove(dir / "15-0-1000.mkv");
  sweep_footage(dir.path(), {{12, 300, 400}}, true);
  EXPECT_EQ(left(), (std::vector<std::string>{"12-300000-600000.mkv", "14-0-1000.part.mkv"}));
  EXPECT_EQ(footage_folder_bytes(dir.path()), 14u);
}

// The ranges in use come from the pieces of edits only: a bar clip's pieces
// and a VOD's whole clip play from footage the sweep may take.
TEST(FootageInUse, ReadsTheEditsPieces) {
  testing::ModelLibrary library;
  const int64_t vod = library.add_vod("v1", 600.0);
  const int64_t unknown_length = library.add_vod("v2", std::nullopt);
  const int64_t edit = library.new_edit();
  library.piece(edit, vod, 250, 400, 0);
  library.piece(edit, vod, 100, std::nullopt, 1);
  library.piece(edit, unknown_length, 5, std::nullopt, 2);
  library.piece(library.new_bar_clip(library.whole_of(vod)), vod, 0, 50);
  library.piece(library.whole_of(unknown_length), unknown_length, 0, 50);

  std::vector<std::tuple<int64_t, double, double>> ranges;
  for (const FootageInUse& use : footage_in_use(library.db()))
    ranges.emplace_back(use.vod_id, use.start, use.end);
  std::ranges::sort(ranges);
  EXPECT_EQ(ranges, (std::vector<std::tuple<int64_t, double, double>>{
                        {vod, 100, 600}, {vod, 250, 400}, {unknown_length, 5, 0}}));
}

}  // namespace
}  // namespace wq
