/*
 * Writes a shell script that notes its arguments before running the real FFmpeg, and reads those
 * notes back. The exec puts FFmpeg in the shell's own process, so signals and the exit status pass
 * straight through.
 */
#include "player/testing/noted_ffmpeg.h"

#include <fstream>

#include "core/testing/scoped_env.h"

namespace wq::testing {

std::filesystem::path noted_ffmpeg(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path script = folder / "ffmpeg";
  write_file(script,
             "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + (folder / "runs").string() +
                 "'\nexec /usr/bin/ffmpeg \"$@\"\n",
             true);
  return script;
}

std::vector<std::string> noted_runs(const std::filesystem::path& folder) {
  // Without a runs file the list stays empty.
  std::vector<std::string> runs;
  std::ifstream in(folder / "runs");
  for (std::string line; std::getline(in, line);) runs.push_back(line);
  return runs;
}

}  // namespace wq::testing
