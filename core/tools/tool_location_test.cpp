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

  TempDir dir;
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
  ASSERT_TRUE(ytdlp->js_runtime.has_value());
  EXPECT_EQ(ytdlp->js_runtime->kind, "node");  // no deno or bun here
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

TEST_F(ToolLocationTest, AFolderNamedLikeTheToolIsNotTheTool) {
  std::filesystem::create_directories(bin() / "ffmpeg");
  EXPECT_EQ(locate_ffmpeg(bin()), std::filesystem::path("/usr/bin/ffmpeg"));
}

TEST_F(ToolLocationTest, NoYtDlpMeansNoRuntimeLookup) {
  ScopedEnv only_ours("PATH", on_path().string());
  put(on_path(), "deno");
  EXPECT_FALSE(locate_ytdlp(bin()).has_value());
  EXPECT_EQ(locate_js_runtime(bin()), (JsRuntime{"deno", on_path() / "deno"}));
}

TEST_F(ToolLocationTest, RuntimeKindsGoInOrderEachBinFirst) {
  ScopedEnv only_ours("PATH", on_path().string());
  EXPECT_FALSE(locate_js_runtime(bin()).has_value());
  put(on_path(), "bun");
  EXPECT_EQ(locate_js_runtime(bin()), (JsRuntime{"bun", on_path() / "bun"}));
  put(bin(), "node");
  EXPECT_EQ(locate_js_runtime(bin()), (JsRuntime{"node", bin() / "node"}));
  put(on_path(), "deno");  // a deno on PATH wins over a node in bin
  EXPECT_EQ(locate_js_runtime(bin()), (JsRuntime{"deno", on_path() / "deno"}));
  put(bin(), "deno");
  EXPECT_EQ(locate_js_runtime(bin()), (JsRuntime{"deno", bin() / "deno"}));
}

TEST_F(ToolLocationTest, PathEntriesMustBeExecutableFiles) {
  ScopedEnv only_ours("PATH", ":" + on_path().string() + "::" + (dir / "second").string());
  write_file(on_path() / "yt-dlp", "not executable");
  put(dir / "second", "yt-dlp");
  EXPECT_EQ(find_executable("yt-dlp"), dir / "second" / "yt-dlp");
  EXPECT_FALSE(find_executable("second/yt-dlp").has_value());
}

TEST(ManagedFfmpeg, ComparesComponentByComponent) {
  EXPECT_TRUE(is_managed_ffmpeg("/data/lib/bin", "/data//lib/bin/ffmpeg"));
  EXPECT_TRUE(is_managed_ffmpeg("/data/lib/bin/", "/data/lib/bin/ffmpeg"));
  EXPECT_FALSE(is_managed_ffmpeg("/data/lib/bin", "/data/Lib/bin/ffmpeg"));
  EXPECT_FALSE(is_managed_ffmpeg("/data/lib/bin", "/usr/bin/ffmpeg"));
}

TEST(SidecarExe, FindsTheWorkerBesideTheProgramOrSaysWhereItIsMissing) {
  TempDir home;
  ScopedEnv home_env("HOME", home.path().string());
  const auto program = home / "apps" / "wrenquill";
  write_file(program, "", true);
  auto missing = sidecar_exe_beside(program, "wrenquill-worker");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), "~/apps/wrenquill-worker is missing");
  write_file(home / "apps" / "wrenquill-worker", "", true);
  EXPECT_EQ(sidecar_exe_beside(program, "wrenquill-worker").value(), home / "apps" / "wrenquill-worker");
  EXPECT_EQ(sidecar_exe_beside("wrenquill", "wrenquill-worker").error().text(),
            "executable has no parent dir");
  // The running test program has no worker beside it.
  auto beside_tests = sidecar_exe("wrenquill-worker-cuda");
  ASSERT_FALSE(beside_tests.has_value());
  EXPECT_TRUE(beside_tests.error().text().ends_with("/wrenquill-worker-cuda is missing"));
}

}  // namespace
}  // namespace wq
