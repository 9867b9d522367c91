#pragma once
// A test fixture for end-to-end runs of the real program: each test gets a
// home folder of its own (named after the test, removed after it) and an
// output folder for its screenshots and the runs' standard streams. Runs
// start on a private X server, or with no display, in an environment that
// keeps every file they write inside the home and leaves showing the window
// to the page.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/testing/program_run.h"
#include "desktop/testing/x_display.h"

namespace wq::testing {

using Environment = std::map<std::string, std::optional<std::string>>;

class ProgramFixture : public ::testing::Test {
 protected:
  // `home_prefix` begins the home folder's name under the temporary folder;
  // `program` is what start() runs unless told another; the output folder is
  // the test's name below `output_root`; `environment` adds to every run's.
  ProgramFixture(std::string home_prefix, std::filesystem::path program, std::filesystem::path output_root,
                 Environment environment = {});

  void SetUp() override;
  // The web view's helper processes can outlive the program by a moment and
  // still write their caches into the home: removing is tried until it holds.
  void TearDown() override;

  std::filesystem::path config_dir() const { return home_ / "config" / "app.wrenquill"; }
  std::filesystem::path data_dir() const { return home_ / "data" / "app.wrenquill"; }

  // A speech model in place (sizes only), so the page skips the setup page.
  void place_speech_model() const;

  // Every run's environment, with DISPLAY set to `display` (none: no window).
  Environment environment(const XDisplay* display) const;

  // Starts `program` (empty: the fixture's) with `arguments`, `extra` over
  // the environment; its streams go to the output folder named `run_name`.
  std::unique_ptr<ProgramRun> start(const XDisplay* display, const std::string& run_name,
                                    const std::filesystem::path& program = {}, const Environment& extra = {},
                                    std::vector<std::string> arguments = {}) const;

  // The main window once shown, or whatever was found when the run ended or
  // the wait ran out.
  std::optional<XDisplay::WindowInfo> wait_for_main_window(const XDisplay& display, ProgramRun& run) const;

  std::string name_;
  std::filesystem::path home_, output_;

 private:
  std::string home_prefix_;
  std::filesystem::path program_, output_root_;
  Environment environment_;
};

}  // namespace wq::testing
