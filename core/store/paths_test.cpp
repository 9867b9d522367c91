/*
 * Checks the path builders, the text helpers, the containment tests, folder creation and the
 * lookup of the platform's folders. Pure functions are tested with tables of inputs and expected
 * results, while cases that depend on links, permissions or existing files work in a temporary
 * folder. Environment variables belong to the whole process, so the tests that change them save
 * the old values first and put them back.
 */
#include "core/store/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "core/library_files/library_folders.h"
#include "core/store/testing/temp_library.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

// Compares built paths with literal text, so a changed folder or file name shows up here. Covered
// edges are a negative id, an id of 19 digits, a render with make absent, 0 and 3, and a
// storyboard key that is empty.
TEST(PathsTest, BuildersPlaceEveryFile) {
  const fs::path root = "/data/app.wrenquill";
  struct Case {
    fs::path built;
    const char* expected;
  } cases[] = {
      {library_db_path("/config/app.wrenquill"), "/config/app.wrenquill/library.sqlite"},
      {bin_dir(root), "/data/app.wrenquill/bin"},
      {work_dir(root), "/data/app.wrenquill/work"},
      {media_dir(root), "/data/app.wrenquill/media"},
      {received_dir(root), "/data/app.wrenquill/media/received"},
      {incoming_dir(root), "/data/app.wrenquill/media/received/incoming"},
      {clips_dir(root), "/data/app.wrenquill/clips"},
      {fp16_model_dir(root), "/data/app.wrenquill/models/parakeet-tdt-0.6b-v3-fp16"},
      {int8_model_dir(root), "/data/app.wrenquill/models/parakeet-tdt-0.6b-v3-int8wo"},
      {work_path_for(root, 12), "/data/app.wrenquill/work/12"},
      {work_file_with_ext(root, -3, "m4a"), "/data/app.wrenquill/work/-3.m4a"},
      {media_path_for(root, 12), "/data/app.wrenquill/media/12"},
      {media_file_with_ext(root, 12, "mp4"), "/data/app.wrenquill/media/12.mp4"},
      {received_file_path(root, 12, "mkv"), "/data/app.wrenquill/media/received/12.mkv"},
      {stretch_audio_path(root, 12, 4), "/data/app.wrenquill/work/12.s4"},
      {info_json_path(root, 12), "/data/app.wrenquill/work/12.info.json"},
      {footage_info_json_path(root, 12), "/data/app.wrenquill/work/footage-12.info.json"},
      {probe_json_path(root, 1765900000123456789ULL),
       "/data/app.wrenquill/work/probe-1765900000123456789.json"},
      {thumb_path(root, "12.jpg"), "/data/app.wrenquill/thumbs/12.jpg"},
      {clip_dir(root, 7), "/data/app.wrenquill/clips/7"},
      {clip_thumb_path(root, 7), "/data/app.wrenquill/clip-thumbs/7.png"},
      {render_file_path(root, 7, std::nullopt, "mp4"), "/data/app.wrenquill/clips/7.mp4"},
      {render_file_path(root, 7, 0, "mp4"), "/data/app.wrenquill/clips/7.mp4"},
      {render_file_path(root, 7, 3, "mp4"), "/data/app.wrenquill/clips/7-3.mp4"},
      {storyboard_path(root, 5, ""), "/data/app.wrenquill/storyboards/5-cbf29ce484222325.sb"},
      {storyboard_path(root, 5, "a"), "/data/app.wrenquill/storyboards/5-af63dc4c8601ec8c.sb"},
  };
  // Compared as strings because path equality goes by components and would let a doubled separator
  // pass.
  for (const auto& c : cases) EXPECT_EQ(c.built.string(), c.expected);

  // Appending an extension keeps a dot already in the name.
  fs::path with_dot = stretch_audio_path(root, 12, 4);
  // replace_extension would give 12.wav here and lose the stretch number.
  with_dot += ".wav";
  EXPECT_EQ(with_dot.string(), "/data/app.wrenquill/work/12.s4.wav");

  std::vector<std::string> names;
  for (const fs::path& entry : library_entries(root)) {
    // Each entry has to be a direct child of the root, not something deeper.
    EXPECT_EQ(entry.parent_path(), root);
    names.push_back(entry.filename().string());
  }
  // Vector equality checks the order too, which is part of what library_entries promises.
  EXPECT_EQ(names, (std::vector<std::string>{"media", "thumbs", "peaks", "storyboards", "footage", "clips",
                                             "leftovers.json", "clip-thumbs", "work"}));
}

// Ten characters are the longest accepted and eleven are refused. The accented case is made of
// bytes above 0x7F, which are negative where char is signed.
TEST(PathsTest, UsableExtensionAcceptsOnlyShortAsciiAlphanumerics) {
  struct Case {
    const char* value;
    std::optional<std::string> expected;
  } cases[] = {
      {"MP4", "mp4"},
      {"mkv", "mkv"},
      {"abcdefghij", "abcdefghij"},
      {"abcdefghijk", std::nullopt},
      {"", std::nullopt},
      {"mpeg-ts", std::nullopt},
      {"m p4", std::nullopt},
      {".mp4", std::nullopt},
      {"\xC3\xA9t\xC3\xA9", std::nullopt},
      {"3gp", "3gp"},
  };
  for (const auto& c : cases) EXPECT_EQ(usable_extension(c.value), c.expected) << c.value;
}

TEST(PathsTest, HomeRelativePathShowsTheHomeFolderAsTilde) {
  const char* saved = std::getenv("HOME");
  // The text is copied because setenv may invalidate what getenv returned.
  std::string saved_home = saved ? saved : "";
  ::setenv("HOME", "/home/ann/", 1);
  // HOME is set with a trailing slash here. If path_components kept the empty part that it yields,
  // home would have four parts against three for /home/ann, and the first case would not show as a
  // tilde. /home/anne differs in its third part and /home has too few parts, so both stay as they
  // are.
  struct Case {
    const char* path;
    const char* shown;
  } cases[] = {
      {"/home/ann", "~"},
      {"/home/ann/", "~"},
      {"/home/ann/.config/app.wrenquill/library.sqlite", "~/.config/app.wrenquill/library.sqlite"},
      {"/home/ann//x", "~/x"},
      {"/home/anne/file", "/home/anne/file"},
      {"/home", "/home"},
      {"relative/home/ann", "relative/home/ann"},
      {"/home/ann/bad\xFFname", "~/bad\xEF\xBF\xBDname"},
  };
  for (const auto& c : cases) EXPECT_EQ(home_relative_path(c.path), c.shown) << c.path;
  ::unsetenv("HOME");
  // Without HOME there is nothing to shorten by, and the full path is shown.
  EXPECT_EQ(home_relative_path("/home/ann/x"), "/home/ann/x");
  // saved is only tested for null by now; the value comes from the copy. If HOME was unset before
  // the test, it stays unset.
  if (saved) ::setenv("HOME", saved_home.c_str(), 1);
}

TEST(PathsTest, PathTextReplacesWhatIsNotUtf8) {
  // Valid two-byte and four-byte sequences come through unchanged.
  EXPECT_EQ(path_text("/a/\xC3\xA9\xF0\x9F\x98\x80"), "/a/\xC3\xA9\xF0\x9F\x98\x80");
  // A lead byte with nothing after it becomes a single U+FFFD.
  EXPECT_EQ(path_text("/a/\xC3"), "/a/\xEF\xBF\xBD");
  // Each byte of a refused sequence gets its own replacement: three here, two in the next case.
  EXPECT_EQ(path_text("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
  EXPECT_EQ(path_text("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");                  // overlong
}

// The folder itself is not contained, and a relative path is refused even if the folder is its
// first component. clipsx is refused because names are compared whole, although the string
// /lib/clips is a prefix of it.
TEST(PathsTest, FolderContainsComparesWholeComponents) {
  struct Case {
    const char* path;
    const char* folder;
    bool contained;
  } cases[] = {
      {"/lib/clips/7.mp4", "/lib/clips", true},
      {"/lib/clips/7.mp4", "/lib/clips/", true},
      {"/lib/clips/7.mp4", "/lib", true},
      {"/lib/clips", "/lib/clips", false},
      {"/lib/clipsx/7.mp4", "/lib/clips", false},
      {"lib/clips/7.mp4", "lib", false},
      {"/lib/../lib/clips/7.mp4", "/lib", false},
      {"/lib/./clips/7.mp4", "/lib", true},  // "." vanishes inside a path when split
      {"/lib/clips/7.mp4", "/LIB", false},   // names on this system are case-sensitive
  };
  for (const auto& c : cases)
    EXPECT_EQ(folder_contains(c.path, c.folder), c.contained) << c.path << " in " << c.folder;
}

TEST(PathsTest, PathWithinFollowsLinks) {
  testing::TempFolder dir;
  fs::path library = dir.path() / "library";
  fs::path outside = dir.path() / "outside";
  fs::create_directories(library / "clips");
  fs::create_directories(outside);
  std::ofstream(outside / "secret.mp4") << "x";
  std::ofstream(library / "clips" / "7.mp4") << "x";
  // A link inside the library that leads out of it: paths through it look contained as written and
  // only resolving them tells otherwise.
  fs::create_directory_symlink(outside, library / "escape");

  EXPECT_TRUE(path_within(library / "clips" / "7.mp4", library));
  // canonical fails on the missing file, so its path is compared as written with the resolved
  // library.
  EXPECT_TRUE(path_within(library / "clips" / "missing.mp4", library));
  // Passes the comparison as written, then resolves to outside/secret.mp4 and fails the second
  // one.
  EXPECT_FALSE(path_within(library / "escape" / "secret.mp4", library));
  // Refused by the comparison as written, before links are resolved.
  EXPECT_FALSE(path_within(outside / "secret.mp4", library));
  // A library folder reached through a link still holds its files.
  fs::create_directory_symlink(library, dir.path() / "alias");
  // Both sides resolve to the real library folder, so they still match.
  EXPECT_TRUE(path_within(dir.path() / "alias" / "clips" / "7.mp4", dir.path() / "alias"));
}

TEST(PathsTest, InsideFolderResolvesBothSides) {
  testing::TempFolder dir;
  const fs::path real = dir.path() / "real";
  fs::create_directories(real / "media");
  fs::create_directories(dir.path() / "outside");
  fs::create_directory_symlink(real, dir.path() / "linked");
  fs::create_directory_symlink(dir.path() / "outside", real / "escape");
  std::ofstream(real / "media" / "3.mp4") << "x";

  // First the folder is reached through a link, then the path; either way both sides resolve to
  // the same real folder.
  EXPECT_TRUE(inside_folder(real / "media" / "3.mp4", dir.path() / "linked"));
  EXPECT_TRUE(inside_folder(dir.path() / "linked" / "media" / "3.mp4", real));
  // Only the parent folder is resolved, so the file need not exist.
  EXPECT_TRUE(inside_folder(dir.path() / "linked" / "media" / "missing.mp4", real / "media"));
  EXPECT_TRUE(inside_folder(real / "escape", real));  // the link itself lies inside
  // Here the link is the parent and is followed to outside, whereas above it was the last
  // component and was left alone.
  EXPECT_FALSE(inside_folder(real / "escape" / "x.mp4", real));
  // A last component of ".." is refused before the disk is consulted.
  EXPECT_FALSE(inside_folder(real / "media" / "..", real / "media"));
  // The parent of real has one component fewer than real, so it cannot lie within it.
  EXPECT_FALSE(inside_folder(real, real));
  // real2 does not exist, and its name is kept and compared whole with real.
  EXPECT_FALSE(inside_folder(dir.path() / "real2" / "3.mp4", real));
}

TEST(PathsTest, CreateLibraryDirsMakesTheFoldersOrReportsTheFirstFailure) {
  testing::TempFolder dir;
  LibraryPaths paths{dir.path() / "config" / "app.wrenquill", dir.path() / "data" / "app.wrenquill", {}};
  ASSERT_TRUE(create_library_dirs(paths));
  for (const char* name : {"bin", "models", "work", "thumbs"})
    EXPECT_TRUE(fs::is_directory(paths.root / name));
  EXPECT_TRUE(fs::is_directory(paths.app_data_dir));
  // Private whatever the umask, and tightened when an older run left them open.
  for (const auto& top : {paths.app_data_dir, paths.root})
    EXPECT_EQ(fs::status(top).permissions() & fs::perms::all, fs::perms::owner_all) << top;
  // Loosens the root so that the next call has something to tighten.
  fs::permissions(paths.root, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_exec);
  EXPECT_TRUE(create_library_dirs(paths));  // existing folders are no error
  // The mask leaves out the set-id and sticky bits, which are not what is tested.
  EXPECT_EQ(fs::status(paths.root).permissions() & fs::perms::all, fs::perms::owner_all);

  // A plain file where a parent folder is needed makes creation fail for any user, even one whom
  // permissions would not stop.
  std::ofstream(dir.path() / "file") << "x";
  LibraryPaths blocked{dir.path() / "file" / "app.wrenquill", dir.path() / "data2", {}};
  auto failed = create_library_dirs(blocked);
  ASSERT_FALSE(failed);
  // The last context is the one create_library_dirs adds, and it names the folder in the form
  // shown to users.
  EXPECT_EQ(failed.error().contexts().back(),
            "create the folder " + home_relative_path(blocked.app_data_dir));
  // The root comes after app_data_dir in the list of folders, so the early return leaves it
  // unmade.
  EXPECT_FALSE(fs::exists(dir.path() / "data2"));
}

// Gives each test an environment in which HOME is a fresh temporary folder and the XDG variables
// are unset, so the settings of the machine cannot change the results. SetUp records the old
// values and TearDown restores them, even after a failed assertion has ended the test body.
class PlatformFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_VIDEOS_DIR"}) {
      const char* value = std::getenv(name);
      // The value is copied before the variable is removed. An empty optional records that it was
      // unset, which is not the same as set to an empty string.
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
    ::setenv("HOME", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  testing::TempFolder dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// With no user-dirs.dirs file the videos folder stays absent, while the other two fall back to
// defaults under HOME. A missing videos folder is therefore not an error.
TEST_F(PlatformFoldersTest, DefaultsUnderHomeWithoutVideos) {
  auto paths = platform_library_paths();
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->app_data_dir, dir_.path() / ".config" / "app.wrenquill");
  EXPECT_EQ(paths->root, dir_.path() / ".local" / "share" / "app.wrenquill");
  EXPECT_EQ(paths->videos_dir, std::nullopt);
}

TEST_F(PlatformFoldersTest, XdgVariablesAndUserDirsAreHonoured) {
  fs::path config = dir_.path() / "cfg";
  fs::create_directories(config);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir_.path() / "dat").c_str(), 1);
  // The file is looked for under XDG_CONFIG_HOME. The comment and the music entry have to be
  // skipped, and $HOME inside the value has to be expanded.
  std::ofstream(config / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                           << "XDG_MUSIC_DIR=\"$HOME/Music\"\n"
                                           << "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n";
  auto paths = platform_library_paths();
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->app_data_dir, config / "app.wrenquill");
  EXPECT_EQ(paths->root, dir_.path() / "dat" / "app.wrenquill");
  EXPECT_EQ(paths->videos_dir, dir_.path() / "Filme" / "Wrenquill");

  // A relative XDG value is ignored, as the base-directory rules say.
  ::setenv("XDG_DATA_HOME", "relative", 1);
  // Each call reads the environment again, so the new value takes effect without a restart.
  EXPECT_EQ(platform_library_paths()->root, dir_.path() / ".local" / "share" / "app.wrenquill");

  // Opening the stream truncates the file, so this entry is the only one left.
  std::ofstream(config / "user-dirs.dirs") << "XDG_VIDEOS_DIR=\"/media/videos\"\n";
  // An absolute value is used as it stands, without HOME in front.
  EXPECT_EQ(platform_library_paths()->videos_dir, fs::path("/media/videos/Wrenquill"));
  std::ofstream(config / "user-dirs.dirs") << "XDG_VIDEOS_DIR=\"videos\"\n";
  // A relative videos entry counts as none, and the rest of the lookup still succeeds.
  EXPECT_EQ(platform_library_paths()->videos_dir, std::nullopt);
}

// The accepted numbers run to both ends of the signed 32-bit range, and one above the top is
// refused. A lone sign, a space or a trailing letter is no number. The -wal name fails on its
// suffix, so a file that SQLite keeps beside a database is not taken for a backup.
TEST(LibraryBackupNameTest, AcceptsOnlyLibraryVersionNames) {
  struct Case {
    const char* name;
    bool backup;
  } cases[] = {
      {"library-v21.sqlite", true},
      {"library-v0.sqlite", true},
      {"library-v007.sqlite", true},
      {"library-v+5.sqlite", true},
      {"library-v-5.sqlite", true},
      {"library-v2147483647.sqlite", true},
      {"library-v-2147483648.sqlite", true},
      {"library-v2147483648.sqlite", false},
      {"library-v.sqlite", false},
      {"library-v-.sqlite", false},
      {"library-v+.sqlite", false},
      {"library-v2a.sqlite", false},
      {"library-v 2.sqlite", false},
      {"library-v2.sqlite-wal", false},
      {"library.sqlite", false},
      {"library-v99999999999999999999.sqlite", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_library_backup_name(c.name), c.backup) << c.name;
}

}  // namespace
}  // namespace wq
