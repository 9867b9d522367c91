// Hand-out names built from titles of every kind, hostile ones included, and
// the hand-out file: linked, reused, numbered around a stranger, copied with
// the render's time when links are refused, and never looked for forever.

#include "core/clips/clip_handout.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/base/utf8.h"
#include "core/clips/testing/model_fixture.h"
#include "core/store/paths.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

TEST(ClipHandout, SafeFileNames) {
  // Each é takes two bytes, so the text is 240 bytes long and the 100-byte limit falls exactly
  // after the 50th character.
  const std::string e_acute_120 = [] {
    std::string text;
    for (int i = 0; i < 120; ++i) text += "\u00E9";
    return text;
  }();
  // A device name is judged by what stands before the first dot, trailing spaces aside: "con .x"
  // becomes "Clip", while "Com¹ test" and "COM10" stay. The literal ending in "end" is split in
  // two because a hex escape takes every hex digit that follows, and e is one.
  const std::pair<std::string, std::string> cases[] = {
      {"Late night: Q&A [part 2]", "Late night Q&A (part 2)"},
      {"  ...  ", "Clip"},
      {"aux.final", "Clip"},
      {"Com\u00B9 test", "Com\u00B9 test"},
      {"?*", "Clip"},
      {"Trailing dots...", "Trailing dots"},
      {"COM1.txt", "Clip"},
      {"lpt\u00B2", "Clip"},
      {"COM10", "COM10"},
      {"con .x", "Clip"},
      {"CONOUT$", "Clip"},
      {e_acute_120, e_acute_120.substr(0, 100)},
      // A path's separators and dots can't lead anywhere: they become spaces.
      {"../x", ".. x"},
      {"..", "Clip"},
      {"a/../../etc/passwd", "a .. .. etc passwd"},
      {"tab\tand\nnew\x01line\x7f\xC2\x85" "end", "tab and new line end"},
      {"100% <done> | \"quoted\"", "100 done quoted"},
      {"\u3000wide\u2003space\u00A0here ", "wide space here"},
      {"", "Clip"},
      // Bidirectional controls would show "evil\u202Egpj.exe" as "evilexe.jpg".
      {"evil\u202Egpj.exe", "evilgpj.exe"},
      {"\u2066a\u2069b\u200Fc\u061Cd\u200Ee\u202Af\u202Bg\u202Ch\u202Di\u2067j\u2068k", "abcdefghijk"},
      {"\u202E", "Clip"},
  };
  for (const auto& [title, expected] : cases) {
    const std::string safe = safe_file_name(title);
    EXPECT_EQ(safe, expected) << title;
    EXPECT_LE(safe.size(), 100u);
    EXPECT_TRUE(is_valid_utf8(safe));
    EXPECT_EQ(safe.find('/'), std::string::npos);
  }
  // 240 bytes of two-byte characters, shifted by one: the cut never splits one.
  EXPECT_EQ(safe_file_name("x" + e_acute_120), "x" + e_acute_120.substr(0, 98));
  // Bytes that aren't UTF-8 don't survive as such.
  EXPECT_TRUE(is_valid_utf8(safe_file_name("bad \xFF\xFE bytes")));
}

TEST(ClipHandout, ClipFileNames) {
  // 3725.25 s is 1 h (3600), 2 min (120) and 5.25 s; 3800 s is 1 h, 3 min (180) and 20 s.
  EXPECT_EQ(clip_file_name("2024-03-05", "Late night: Q&A [part 2]", 3725.25, 3800, false, false),
            "2024-03-05 Late night Q&A (part 2) 01h02m05.250s-01h03m20.000s.mp4");
  // A full timestamp is left out whole rather than cut to its first ten characters. 1.0005 s shows
  // as 01.001s: thousandths are rounded, not cut off.
  EXPECT_EQ(clip_file_name("2024-03-05T10:00:00Z", "Stream", 0, 1.0005, false, true),
            "Stream 00h00m00.000s-00h00m01.001s.mov");
  // A negative start reads as zero, and 442800 s is 123 times 3600, so the hours grow past two
  // digits instead of wrapping.
  EXPECT_EQ(clip_file_name(std::nullopt, "Talk", -4, 442800, true, false), "Talk 00h00m00.000s-123h00m00.000s.m4a");
  // Ten characters alone don't make a date; the digits and dashes must be in place.
  EXPECT_EQ(clip_file_name("2024-3-05x", "Talk", 0, 1, true, true), "Talk 00h00m00.000s-00h00m01.000s.wav");
  // NaN counts as zero. A time too large to hold stops at 18446744073709551615 milliseconds, the
  // largest unsigned 64-bit number, which is the hour count expected here.
  EXPECT_EQ(clip_file_name(std::nullopt, "T", std::nan(""), 1e300, false, false),
            "T 00h00m00.000s-5124095576030h25m51.615s.mp4");
}

// A library with a render of clip 7 lying in the clips folder itself. The clip's own folder isn't
// made here, so that the tests can see a hand-out create it.
class HandoutLibrary : public ::testing::Test {
 protected:
  HandoutLibrary() {
    fs::create_directories(clips_dir(library.paths().root));
    render = clips_dir(library.paths().root) / "7-1.mp4";
    testing::write_file(render, "a render's bytes");
  }
  fs::path folder() { return clip_dir(library.paths().root, 7); }

  testing::ModelLibrary library;
  fs::path render;
};

TEST_F(HandoutLibrary, NamesComeFromTheVodOrTheTitle) {
  const int64_t vod = library.add_vod("1", 3600.0, "Late night: Q&A [part 2]");
  library.exec("UPDATE vods SET published = '2024-03-05' WHERE id = ?1", vod);
  // A clip of one piece is named after its VOD, so this title must not turn up below.
  const int64_t plain = library.new_bar_clip(library.whole_of(vod), "ignored");
  library.piece(plain, vod, 3725.25, 3800);
  // Not ready: the settings' container.
  EXPECT_EQ(clip_handout_name(library.db(), true, plain),
            "2024-03-05 Late night Q&A (part 2) 01h02m05.250s-01h03m20.000s.mov");
  // Ready: the render's own extension, whatever the settings say.
  library.exec("UPDATE renders SET status = 'ready', file_ext = 'mp4', make = 1 WHERE clip_id = ?1", plain);
  EXPECT_EQ(clip_handout_name(library.db(), true, plain),
            "2024-03-05 Late night Q&A (part 2) 01h02m05.250s-01h03m20.000s.mp4");

  const int64_t two = library.new_bar_clip(library.whole_of(vod), "Best of");
  library.piece(two, vod, 0, 10, 0);
  library.piece(two, vod, 20, 30, 1);
  // With two pieces there is no single time range to show, and the clip's own title names the
  // file.
  EXPECT_EQ(clip_handout_name(library.db(), false, two), "Best of.mp4");
  library.exec("UPDATE renders SET status = 'ready', file_ext = 'mov', make = 2 WHERE clip_id = ?1", two);
  EXPECT_EQ(clip_handout_name(library.db(), false, two), "Best of.mov");
  library.exec("UPDATE clips SET title = '../../x' WHERE id = ?1", two);
  EXPECT_EQ(clip_handout_name(library.db(), false, two), ".. .. x.mov");

  // No clip has this id; the fallback name still follows the container asked for.
  EXPECT_EQ(clip_handout_name(library.db(), true, 999), "Clip.mov");
}

TEST_F(HandoutLibrary, AHandOutIsLinkedThenReusedAndNumberedAroundStrangers) {
  const fs::path root = library.paths().root;
  // Copies are forbidden here, so success already means that a link was made.
  auto first = unique_handout_path(root, 7, render, "Talk.mp4", false);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(*first, folder() / "Talk.mp4");
  struct stat a {}, b {};
  ASSERT_EQ(::stat(render.c_str(), &a), 0);
  ASSERT_EQ(::stat(first->c_str(), &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino) << "a hard link, not a copy";
  // The name is taken, but by this render's own hand-out, so the answer is that file and not "Talk
  // (2).mp4".
  EXPECT_EQ(unique_handout_path(root, 7, render, "Talk.mp4", false), *first);

  // A stranger of that name: the next free number.
  testing::write_file(folder() / "Other.mp4", "someone else's");
  EXPECT_EQ(unique_handout_path(root, 7, render, "Other.mp4", true), folder() / "Other (2).mp4");
  // A folder occupies a name just as a file does, so with the plain name and number 2 gone the
  // answer is number 3.
  fs::create_directory(folder() / "Dir (2).mp4");
  testing::write_file(folder() / "Dir.mp4", "x");
  EXPECT_EQ(unique_handout_path(root, 7, render, "Dir.mp4", true), folder() / "Dir (3).mp4");

  // A folder full of strangers is not searched for ever.
  testing::write_file(folder() / "Full.mp4", "x");
  for (int n = 2; n <= 999; ++n) testing::write_file(folder() / ("Full (" + std::to_string(n) + ").mp4"), "x");
  auto full = unique_handout_path(root, 7, render, "Full.mp4", true);
  ASSERT_FALSE(full);
  EXPECT_NE(full.error().text().find("no free name"), std::string::npos);
  // The wrapper turns the same failure into the render's own path, so its caller still gets a
  // file.
  EXPECT_EQ(hand_out_clip_file(root, 7, render, "Full.mp4"), render);

  // A look-up that fails (the folder can't be searched) fails the hand-out.
  if (::geteuid() != 0) {
    // Root passes permission checks, hence the condition above. The error must come through and
    // not be taken for a free name.
    fs::permissions(folder(), fs::perms::none);
    EXPECT_FALSE(unique_handout_path(root, 7, render, "Locked.mp4", true));
    fs::permissions(folder(), fs::perms::owner_all);
  }
}

TEST_F(HandoutLibrary, WithoutLinksTheCopyKeepsTheRendersTimeAndIsReused) {
  // /dev/shm is another file system than the temporary folder: no hard link crosses.
  std::error_code error;
  testing::TempDir other;
  const fs::path elsewhere = fs::path("/dev/shm") / ("wq-render-" + std::to_string(::getpid()) + ".mp4");
  testing::write_file(elsewhere, "bytes on another file system");
  struct stat here {}, there {};
  // Differing device numbers show that the two places are separate file systems; a place that
  // can't be read counts as no second one.
  if (::stat(library.paths().root.c_str(), &here) != 0 || ::stat(elsewhere.c_str(), &there) != 0 ||
      here.st_dev == there.st_dev) {
    // GTEST_SKIP returns from the test, so the file has to go first.
    fs::remove(elsewhere, error);
    GTEST_SKIP() << "no second file system to copy across";
  }
  const fs::path root = library.paths().root;
  EXPECT_FALSE(unique_handout_path(root, 7, elsewhere, "Far.mp4", false));
  EXPECT_FALSE(fs::exists(folder())) << "an empty folder isn't left behind";
  auto copied = unique_handout_path(root, 7, elsewhere, "Far.mp4", true);
  ASSERT_TRUE(copied) << copied.error().text();
  EXPECT_EQ(testing::read_file(*copied), "bytes on another file system");
  // A hand-out is recognised by size and time; without the render's time on the copy, the next
  // call would make another one.
  EXPECT_EQ(fs::last_write_time(*copied), fs::last_write_time(elsewhere));
  EXPECT_EQ(unique_handout_path(root, 7, elsewhere, "Far.mp4", true), *copied);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1) << "no .part left";
  fs::remove(elsewhere, error);
}

}  // namespace
}  // namespace wq
