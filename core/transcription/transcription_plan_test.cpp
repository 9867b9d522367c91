#include "core/transcription/transcription_plan.h"

#include <gtest/gtest.h>

#include "core/testing/scoped_env.h"
#include "core/transcription/testing/scripted_worker.h"

namespace wq {
namespace {

// A program in its build folder has no `lib` folder: the speech engine's
// libraries lie beside the workers, which is no reason to warn. Only when
// neither is there does the plan say the folder is missing.
TEST(TranscriptionPlan, WarnsOfTheLibraryFolderOnlyWhenTheEngineIsNowhere) {
  struct Case {
    const char* what;
    bool engine_beside;
    bool lib_folder;
    bool warned;
  };
  const Case cases[] = {
      {"neither", false, false, true},
      {"the engine beside the workers", true, false, false},
      {"a bundled library folder", false, true, false},
  };
  for (const auto& c : cases) {
    testing::TempDir program, root, config;
    testing::ScriptedWorker worker("exit 0", program.path(), "wrenquill-worker");
    if (c.engine_beside) testing::write_file(program / "libsherpa-onnx-c-api.so", "engine");
    if (c.lib_folder) std::filesystem::create_directories(program / "lib");
    ::testing::internal::CaptureStderr();
    auto plan = choose_transcription_plan({root.path(), config.path(), program / "wrenquill"}, {});
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(plan) << c.what << ": " << plan.error().text();
    EXPECT_EQ(err.find("bundled library folder missing") != std::string::npos, c.warned)
        << c.what << ": " << err;
    const std::vector<std::filesystem::path> path_dirs =
        c.lib_folder ? std::vector<std::filesystem::path>{program / "lib"}
                     : std::vector<std::filesystem::path>{};
    EXPECT_EQ(plan->run.setup.path_dirs, path_dirs) << c.what;
  }
}

}  // namespace
}  // namespace wq
