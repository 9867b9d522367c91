#pragma once
// The real FFmpeg behind a script that notes every run's command line, for
// tests that count what the player runs.

#include <filesystem>
#include <string>
#include <vector>

namespace wq::testing {

// Writes the script into `folder` and answers its path; each run appends
// its arguments as one line to "runs" beside it.
std::filesystem::path noted_ffmpeg(const std::filesystem::path& folder);
// The noted runs' command lines, oldest first.
std::vector<std::string> noted_runs(const std::filesystem::path& folder);

}  // namespace wq::testing
