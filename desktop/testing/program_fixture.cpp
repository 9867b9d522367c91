/*
 * Gives each test a home folder and an output folder of its own and starts the program under test
 * inside them. SetUp derives both paths from the test's name, so it must run before `environment`
 * or `start`, which build on them. TearDown removes the home folder but leaves the output, where
 * the runs are told to write.
 */
#include "desktop/testing/program_fixture.h"

#include <unistd.h>

#include <fstream>
#include <system_error>
#include <utility>

#include "core/setup/model_catalogue.h"
#include "core/testing/proc_scan.h"

namespace wq::testing {

namespace fs = std::filesystem;

ProgramFixture::ProgramFixture(std::string home_prefix, fs::path program, fs::path output_root,
                               Environment environment)
    : home_prefix_(std::move(home_prefix)),
      program_(std::move(program)),
      output_root_(std::move(output_root)),
      environment_(std::move(environment)) {}

void ProgramFixture::SetUp() {
  name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // The process id keeps test programs running at the same time apart; a folder left behind under
  // a reused id is cleared before use.
  home_ = fs::temp_directory_path() / (home_prefix_ + std::to_string(::getpid()) + "-" + name_);
  fs::remove_all(home_);
  fs::create_directories(home_);
  output_ = output_root_ / name_;
  // Unlike the home folder this one is not emptied, so files from an earlier run stay until they
  // are overwritten.
  fs::create_directories(output_);
}

void ProgramFixture::TearDown() {
  // Removal is tried again on failure, since a process still writing into the folder can make a
  // single pass fail.
  EXPECT_TRUE(eventually([&] {
    std::error_code error;
    fs::remove_all(home_, error);
    return !error;
  })) << home_;
}

void ProgramFixture::place_speech_model() const {
  const SpeechModel& model = cpu_speech_model();
  const fs::path models = data_dir() / "models" / model.id;
  fs::create_directories(models);
  for (const ModelFile& file : model.files) {
    // Creates an empty file and then extends it with zeros to the catalogue's size, so name and
    // size match while no real model content is there.
    std::ofstream(models / file.name).close();
    fs::resize_file(models / file.name, file.size);
  }
}

Environment ProgramFixture::environment(const XDisplay* display) const {
  Environment environment = {{"HOME", home_.string()},
                             {"XDG_CONFIG_HOME", (home_ / "config").string()},
                             {"XDG_DATA_HOME", (home_ / "data").string()},
                             {"XDG_CACHE_HOME", (home_ / "cache").string()},
                             {"DISPLAY", display ? std::optional(display->name()) : std::nullopt},
                             {"WAYLAND_DISPLAY", std::nullopt},
                             {"NO_AT_BRIDGE", "1"},
                             {"GTK_THEME", "Adwaita"},
                             // The page shows the window itself; the fallback
                             // would only show it after an hour.
                             {"WRENQUILL_SHOW_FALLBACK_MS", "3600000"}};
  // Assigned last, so the fixture's own entries replace the defaults above; `start` lays its
  // `extra` over both in the same way.
  for (const auto& [key, value] : environment_) environment[key] = value;
  return environment;
}

std::unique_ptr<ProgramRun> ProgramFixture::start(const XDisplay* display, const std::string& run_name,
                                                  const fs::path& program, const Environment& extra,
                                                  std::vector<std::string> arguments) const {
  Environment env = environment(display);
  for (const auto& [key, value] : extra) env[key] = value;
  // The program's path becomes the first argument, and an empty `program` means the fixture's own.
  arguments.insert(arguments.begin(), (program.empty() ? program_ : program).string());
  return std::make_unique<ProgramRun>(std::move(arguments), std::move(env), output_, run_name);
}

std::optional<XDisplay::WindowInfo> ProgramFixture::wait_for_main_window(const XDisplay& display,
                                                                         ProgramRun& run) const {
  std::optional<XDisplay::WindowInfo> window;
  eventually([&] {
    window = display.find_window("Wrenquill");
    // The run's exit also ends the wait, so a program that dies early does not use up the whole
    // time.
    return (window && window->viewable) || run.exit_status().has_value();
  });
  // May be empty, or a window that was found but never became viewable, when the wait ended for
  // another reason; callers must check both.
  return window;
}

}  // namespace wq::testing
