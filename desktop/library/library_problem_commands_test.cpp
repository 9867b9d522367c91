/*
 * Runs the three library problem commands through a real dispatcher, over a library laid out in a
 * temporary folder. Each test first keeps a `LibraryProblem` as start-up would, then calls
 * commands by name and checks both the answers and what happened on disk. The file manager is
 * replaced by a hook that records the paths it is handed.
 */
#include "desktop/library/library_problem_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>

#include "desktop/commands/registry.h"
#include "desktop/commands/testing/answer_of.h"
#include "desktop/library/library_problem.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

// Gives every test its own folders, registry and managed state. `keep` has to come before `call`,
// since the commands read the problem from that state.
class LibraryProblemCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test processes running side by side out of each
    // other's folders.
    home = fs::temp_directory_path() / ("library-problem-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut short may have left a folder of the same name.
    fs::remove_all(home);
    paths.app_data_dir = home / "config";
    paths.root = home / "data";
    fs::create_directories(paths.app_data_dir);
    fs::create_directories(paths.root / "media");
    db_path = paths.app_data_dir / "library.sqlite";
    register_library_problem_commands(registry);
    hooks.reveal_item = [this](const fs::path& path) -> Result<void> {
      revealed.push_back(path);
      return {};
    };
  }
  void TearDown() override { fs::remove_all(home); }

  void keep(LibraryProblem problem) { state.manage(std::make_shared<LibraryProblem>(std::move(problem))); }

  Answer call(const std::string& name) {
    return testing::dispatched_answer(dispatcher, name, nlohmann::json::object());
  }

  fs::path home;
  LibraryPaths paths;
  fs::path db_path;
  CommandRegistry registry;
  ManagedState state;
  ShellHooks hooks;
  // Holds pointers to `state` and `hooks`, so those are declared before it, and a hook a test
  // swaps later takes effect on the next call.
  CommandDispatcher dispatcher{registry, CommandEnv{&state, nullptr, nullptr, &hooks}};
  std::vector<fs::path> revealed;
};

std::string today() {
  // Flooring the system clock to days gives the date in UTC, not in local time.
  auto day = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  std::chrono::year_month_day date(day);
  // A date such as 2024-01-05 takes ten characters and the closing zero, which fits in 16.
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

TEST_F(LibraryProblemCommands, AfterANormalStartThereIsNothingToSetAside) {
  // No message and no paths is how a library that opened is recorded.
  keep({db_path, std::nullopt, std::nullopt});
  EXPECT_EQ(call("library_problem").bytes, "null");
  auto aside = call("set_library_aside");
  EXPECT_EQ(aside.kind, Answer::Kind::error);
  EXPECT_EQ(aside.bytes, "The library opened; there's nothing to set aside.");
}

TEST_F(LibraryProblemCommands, AFailedStartAnswersTheProblemAndSetsTheLibraryAside) {
  std::ofstream(db_path) << "not a database";
  std::string message = "open the library at ~/config/library.sqlite: file is not a database";
  keep({db_path, message, paths});
  EXPECT_EQ(call("library_problem").bytes, nlohmann::json(message).dump());

  auto aside = call("set_library_aside");
  ASSERT_EQ(aside.kind, Answer::Kind::json) << aside.bytes;
  // The same name is expected in both places: the database moves within the app data folder, and
  // the media folder within the library root.
  std::string name = "library-broken-" + today();
  EXPECT_EQ(aside.bytes, nlohmann::json(name).dump());
  EXPECT_TRUE(fs::exists(paths.app_data_dir / name / "library.sqlite"));
  EXPECT_TRUE(fs::exists(paths.root / name / "media"));
  EXPECT_FALSE(fs::exists(db_path));
  // The problem stays as it was; a second try finds no database to move.
  EXPECT_EQ(call("library_problem").bytes, nlohmann::json(message).dump());
  EXPECT_EQ(call("set_library_aside").kind, Answer::Kind::error);
}

TEST_F(LibraryProblemCommands, ShowLibrarySelectsTheFileOrOpensItsFolder) {
  // `show_library` works without a problem too, as it needs only `db_path`.
  keep({db_path, std::nullopt, std::nullopt});
  std::ofstream(db_path) << "x";
  EXPECT_EQ(call("show_library").bytes, "null");
  fs::remove(db_path);
  EXPECT_EQ(call("show_library").bytes, "null");
  // The first call found the plain file and revealed it; the second, after the removal, fell back
  // to the folder that held it.
  EXPECT_EQ(revealed, (std::vector<fs::path>{db_path, paths.app_data_dir}));

  // A failure of the hook comes back as the command's error, with its text unchanged.
  hooks.reveal_item = [](const fs::path&) -> Result<void> { return fail("No file manager answered."); };
  EXPECT_EQ(call("show_library").bytes, "No file manager answered.");
}

}  // namespace
}  // namespace wq
