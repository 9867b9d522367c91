#include "core/fetch/footage_tidy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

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
    ASSERT_TRUE(touch_file(dir / name, std::chrono::system_clock::now() - last_used));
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
  sweep_footage(dir.path(), {{12, 250, 400}}, false);
  EXPECT_EQ(left(), (std::vector<std::string>{"12-0-300000.mkv", "12-300000-600000.mkv", "13-0-300000.mkv",
                                              "14-0-1000.part.mkv"}));

  // Clearing takes every file no edit needs, however recent; never a part file.
  sweep_footage(dir.path(), {{12, 300, 400}}, true);
  EXPECT_EQ(left(), (std::vector<std::string>{"12-300000-600000.mkv", "14-0-1000.part.mkv"}));
  EXPECT_EQ(footage_folder_bytes(dir.path()), 14u);
}

}  // namespace
}  // namespace wq
