/*
 * Checks how the lookups for ffmpeg, yt-dlp and a script runtime choose between the library's bin
 * folder and PATH, how runtime versions are read, and how the worker program is found beside the
 * running one. The fixture sets up both folders in a temporary directory, and tests fill them with
 * small shell scripts that act as the tools. Tests that must not see the system's own tools narrow
 * PATH first.
 */
#include "core/tools/tool_location.h"

#include <gtest/gtest.h>

#include "core/process/find_executable.h"
#include "core/process/run_tool.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// A folder layout per test: an empty library bin folder and a folder to put
// on PATH, with PATH holding it first and then the system folders (where
// Debian's ffmpeg, yt-dlp and node live).
class ToolLocationTest : public ::testing::Test {
 protected:
  std::filesystem::path bin() const { return dir / "bin"; }
  std::filesystem::path on_path() const { return dir / "path"; }
  void put(const std::filesystem::path& where, const std::string& name) {
    write_file(where / name, "#!/bin/sh\n", true);
  }
  // A stand-in script runtime that answers `--version` with `answer`.
  void put_runtime(const std::filesystem::path& where, const std::string& name, const std::string& answer) {
    // The answer sits in single quotes inside the script, so it may hold a newline but not a
    // single quote. With other arguments the script prints nothing and fails.
    write_file(where / name, "#!/bin/sh\n[ \"$1\" = --version ] && printf '%s\\n' '" + answer + "'\n", true);
  }
  // Runtimes new enough for yt-dlp.
  void put_runtime(const std::filesystem::path& where, const std::string& name) {
    // Names other than deno and node get bun's answer. 2.9.1, 22.1.0 and 1.1.38 lie above the
    // minimums of 2.0, 22 and 1.0.31.
    const std::string answer = name == "deno"   ? "deno 2.9.1 (stable, release, x86_64-unknown-linux-gnu)"
                               : name == "node" ? "v22.1.0"
                                                : "1.1.38";
    put_runtime(where, name, answer);
  }

  TempDir dir;
  // Must stay declared after dir: members are built in order, and this value is computed from dir.
  ScopedEnv path_env{"PATH", (dir / "path").string() + ":/usr/bin:/bin"};
  ToolLocationTest() {
    std::filesystem::create_directories(bin());
    std::filesystem::create_directories(on_path());
  }
};

TEST_F(ToolLocationTest, WithAnEmptyBinTheSystemToolsAreFound) {
  ASSERT_TRUE(find_executable_in("ffmpeg", "/usr/bin")) << "Debian's ffmpeg is part of the build setup";
  EXPECT_EQ(locate_ffmpeg(bin()), std::filesystem::path("/usr/bin/ffmpeg"));
  auto ytdlp = locate_ytdlp(bin());
  ASSERT_TRUE(ytdlp.has_value());
  EXPECT_EQ(ytdlp->path, std::filesystem::path("/usr/bin/yt-dlp"));
  // Whether this machine's node counts depends on its version: the stand-in
  // runtimes below cover that.
  EXPECT_FALSE(is_managed_ffmpeg(bin(), *locate_ffmpeg(bin())));
  // What was found runs.
  auto version = run_tool(tool_command(*locate_ffmpeg(bin())).arg("-version"));
  ASSERT_TRUE(version.has_value());
  EXPECT_TRUE(version->success());
  ASSERT_FALSE(version->stdout_lines.empty());
  EXPECT_TRUE(version->stdout_lines.front().starts_with("ffmpeg version"));
}

TEST_F(ToolLocationTest, TheBinFoldersCopyWins) {
  put(bin(), "ffmpeg");
  put(bin(), "yt-dlp");
  EXPECT_EQ(locate_ffmpeg(bin()), bin() / "ffmpeg");
  EXPECT_EQ(locate_ytdlp(bin())->path, bin() / "yt-dlp");
  EXPECT_TRUE(is_managed_ffmpeg(bin(), *locate_ffmpeg(bin())));
}

// A directory usually has execute permission too, so a permission check alone would accept it. The
// lookup must go on to PATH.
TEST_F(ToolLocationTest, AFolderNamedLikeTheToolIsNotTheTool) {
  std::filesystem::create_directories(bin() / "ffmpeg");
  EXPECT_EQ(locate_ffmpeg(bin()), std::filesystem::path("/usr/bin/ffmpeg"));
}

// The narrowed PATH hides the system's yt-dlp. The runtime lookup does not depend on it: the deno
// on PATH is still returned when locate_ytdlp finds nothing.
TEST_F(ToolLocationTest, NoYtDlpMeansNoRuntimeLookup) {
  ScopedEnv only_ours("PATH", on_path().string());
  put_runtime(on_path(), "deno");
  EXPECT_FALSE(locate_ytdlp(bin()).has_value());
  EXPECT_EQ(locate_js_runtime(bin()), (JsRuntime{"deno", on_path() / "deno"}));
}

// The files pile up from step to step, and each new one must outrank those before it. Kind is
// decided before folder, in the order deno, node, bun; the bin folder only breaks the tie within
// one kind.
TEST_F(ToolLocationTest, RuntimeKindsGoInOrderEachBinFirst) {
  ScopedEnv only_ours("PATH", on_path().string());
  EXPECT_FALSE(locate_js_runtime(bin()).has_value());
  put_runtime(on_path(), "bun");
  EXPECT_EQ(locate_js_runtime(bin()), (JsRuntime{"bun", on_path() / "bun"}));
  put_runtime(bin(), "node");
  EXPECT_EQ(locate_js_runtime(bin()), (JsRuntime{"node", bin() / "node"}));
  put_runtime(on_path(), "deno");  // a deno on PATH wins over a node in bin
  EXPECT_EQ(locate_js_runtime(bin()), (JsRuntime{"deno", on_path() / "deno"}));
  put_runtime(bin(), "deno");
  EXPECT_EQ(locate_js_runtime(bin()), (JsRuntime{"deno", bin() / "deno"}));
}

// yt-dlp runs its YouTube challenge scripts only on recent runtimes (Deno
// 2.0, Node 22, Bun 1.0.31): an older one found first is passed over, so a
// Debian machine whose only runtime is its node 18 has none.
TEST_F(ToolLocationTest, ARuntimeCountsOnlyFromTheVersionYtDlpNeeds) {
  struct Placed {
    bool in_bin;
    const char* kind;
    const char* answer;
  };
  struct Case {
    const char* what;
    std::vector<Placed> placed;
    std::optional<std::pair<bool, std::string>> found;  // in bin, kind
  };
  // The limits are inclusive: node 22.0.0 and deno 2.0.0 count, bun 1.0.30 does not. A runtime
  // that is too old passes the search on to the same kind in the other folder, then to the next
  // kind, and one without a readable version counts as none.
  const Case cases[] = {
      {"node 18 alone", {{false, "node", "v18.19.0"}}, std::nullopt},
      {"node 22 alone", {{false, "node", "v22.1.0"}}, std::pair{false, "node"}},
      {"node 20, which the challenge scripts no longer run on", {{false, "node", "v20.11.1"}}, std::nullopt},
      {"node 22.0.0 exactly", {{false, "node", "v22.0.0"}}, std::pair{false, "node"}},
      {"node 19.9.9", {{false, "node", "v19.9.9"}}, std::nullopt},
      {"deno 1.46 before node 22",
       {{false, "deno", "deno 1.46.3 (stable, release)"}, {false, "node", "v22.1.0"}},
       std::pair{false, "node"}},
      {"deno 2.0.0",
       {{false, "deno", "deno 2.0.0 (stable, release, x86_64-unknown-linux-gnu)\nv8 12.9"}},
       std::pair{false, "deno"}},
      {"an old node in bin, a new one on PATH",
       {{true, "node", "v18.19.0"}, {false, "node", "v22.1.0"}},
       std::pair{false, "node"}},
      {"bun 1.0.30, then 1.1.38 in bin",
       {{false, "bun", "1.0.30"}, {true, "bun", "1.1.38"}},
       std::pair{true, "bun"}},
      {"a runtime that prints no version", {{false, "deno", "deno"}}, std::nullopt},
      {"a runtime that answers an empty line", {{false, "node", ""}}, std::nullopt},
  };
  for (const Case& c : cases) {
    // A new directory for each case keeps the runtimes of earlier cases out of the lookup.
    TempDir case_dir;
    const auto case_bin = case_dir / "bin";
    const auto case_path = case_dir / "path";
    std::filesystem::create_directories(case_bin);
    std::filesystem::create_directories(case_path);
    ScopedEnv only_ours("PATH", case_path.string());
    for (const Placed& placed : c.placed)
      put_runtime(placed.in_bin ? case_bin : case_path, placed.kind, placed.answer);
    const auto found = locate_js_runtime(case_bin);
    if (!c.found) {
      // The message is evaluated only when the expectation fails, that is when found holds a
      // value, so reading its path is valid here.
      EXPECT_FALSE(found.has_value()) << c.what << ": " << found->path;
      continue;
    }
    const auto& [in_bin, kind] = *c.found;
    EXPECT_EQ(found, (JsRuntime{kind, (in_bin ? case_bin : case_path) / kind})) << c.what;
  }
}

// A version needs at least two numbers joined by a dot: v20.11 becomes 20.11.0, "node 18" gives
// nothing, and the lone 7 in "build 7 of v2.0.1" is skipped. Reading stops at the first line
// break, so an empty first line gives nothing even when a version follows.
TEST(RuntimeVersion, ReadsTheFirstVersionOfTheFirstLine) {
  using V = RuntimeVersion;
  const std::pair<const char*, std::optional<V>> cases[] = {
      {"deno 2.9.1 (stable, release, x86_64-unknown-linux-gnu)\nv8 13.0\ntypescript 5.6.2", V{2, 9, 1}},
      {"v22.1.0\n", V{22, 1, 0}},
      {"1.1.38", V{1, 1, 38}},
      {"v20.11", V{20, 11, 0}},
      {"node 18", std::nullopt},
      {"\nv22.1.0", std::nullopt},
      {"", std::nullopt},
      {"build 7 of v2.0.1", V{2, 0, 1}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_runtime_version(text), expected) << text;
}

TEST_F(ToolLocationTest, PathEntriesMustBeExecutableFiles) {
  // The leading and the doubled colon make empty entries, which shells take as the current folder.
  // The lookup has to get past them to the second folder.
  ScopedEnv only_ours("PATH", ":" + on_path().string() + "::" + (dir / "second").string());
  write_file(on_path() / "yt-dlp", "not executable");
  put(dir / "second", "yt-dlp");
  EXPECT_EQ(find_executable("yt-dlp"), dir / "second" / "yt-dlp");
  EXPECT_FALSE(find_executable("second/yt-dlp").has_value());
}

// Repeated and trailing slashes do not change the components, so those spellings match; letter
// case does count.
TEST(ManagedFfmpeg, ComparesComponentByComponent) {
  EXPECT_TRUE(is_managed_ffmpeg("/data/lib/bin", "/data//lib/bin/ffmpeg"));
  EXPECT_TRUE(is_managed_ffmpeg("/data/lib/bin/", "/data/lib/bin/ffmpeg"));
  EXPECT_FALSE(is_managed_ffmpeg("/data/lib/bin", "/data/Lib/bin/ffmpeg"));
  EXPECT_FALSE(is_managed_ffmpeg("/data/lib/bin", "/usr/bin/ffmpeg"));
}

TEST(SidecarExe, FindsTheWorkerBesideTheProgramOrSaysWhereItIsMissing) {
  TempDir home;
  // With HOME at the temporary folder the error text starts with ~, whatever the folder's real
  // path is.
  ScopedEnv home_env("HOME", home.path().string());
  const auto program = home / "apps" / "wrenquill";
  write_file(program, "", true);
  auto missing = sidecar_exe_beside(program, "wrenquill-worker");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), "~/apps/wrenquill-worker is missing");
  write_file(home / "apps" / "wrenquill-worker", "", true);
  EXPECT_EQ(sidecar_exe_beside(program, "wrenquill-worker").value(), home / "apps" / "wrenquill-worker");
  // A bare program name has an empty parent path, so there is no folder to look in.
  EXPECT_EQ(sidecar_exe_beside("wrenquill", "wrenquill-worker").error().text(),
            "executable has no parent dir");
  // The running test program has no worker beside it.
  auto beside_tests = sidecar_exe("wrenquill-worker-cuda");
  ASSERT_FALSE(beside_tests.has_value());
  EXPECT_TRUE(beside_tests.error().text().ends_with("/wrenquill-worker-cuda is missing"));
}

}  // namespace
}  // namespace wq
