/*
 * Runs ffmpeg with the caller's arguments to make a test's media file, and aborts the whole
 * process with ffmpeg's error text when that fails, so callers need no check of their own.
 */
#include "core/transcription/testing/media_fixtures.h"

#include <cstdio>
#include <cstdlib>

#include "core/process/run_collected.h"
#include "core/process/tool_command.h"

namespace wq::testing {

std::filesystem::path make_media(const std::filesystem::path& output, const std::vector<std::string>& args) {
  ToolCommand command = tool_command("ffmpeg");
  // The output path comes last, so `args` holds only inputs and options.
  command.args({"-hide_banner", "-nostdin", "-loglevel", "error", "-y"}).args(args).arg(output.string());
  auto run = run_collected(std::move(command));
  if (!run || !run->status.success()) {
    std::fprintf(stderr, "making %s failed: %s\n", output.c_str(),
                 run ? run->err.c_str() : run.error().text().c_str());
    std::abort();
  }
  return output;
}

}  // namespace wq::testing
