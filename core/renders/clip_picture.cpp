/*
 * Builds an FFmpeg command line that turns a video's first frame into a small PNG, and runs it
 * under a time limit. The argument list is built apart from the run, so it can be had without
 * starting a program.
 */
#include "core/renders/clip_picture.h"

#include "core/media/ffmpeg_guards.h"
#include "core/process/run_collected.h"
#include "core/renders/cut_clip.h"

namespace wq {
namespace fs = std::filesystem;

std::vector<std::string> clip_picture_args(const fs::path& render_file, const fs::path& picture_file) {
  // The program name only gives the builder something to hold; make_clip_picture adds these
  // arguments to a command for its own FFmpeg path.
  ToolCommand command("ffmpeg");
  // A render file is ours: a local file, never an address.
  command.args({"-format_whitelist", std::string(MEDIA_CONTAINERS), "-codec_whitelist", clip_decoders(),
                "-protocol_whitelist", "file", "-hide_banner", "-nostdin", "-loglevel", "error", "-i",
                render_file.string(), "-frames:v", "1", "-vf", "scale=160:-2", "-c:v", "png", "-f", "image2",
                "-y", picture_file.string()});
  return command.arguments();
}

fs::path picture_temporary(const fs::path& picture_file, std::string_view writer) {
  fs::path temporary = picture_file;
  // Only the last extension goes: "12.png" with writer "again" becomes "12.again.png".
  return temporary.replace_extension(std::string(writer) + ".png");
}

Result<void> make_clip_picture(const fs::path& ffmpeg, const fs::path& render_file, const fs::path& picture_file,
                               std::chrono::milliseconds time_limit) {
  std::error_code made;
  fs::create_directories(picture_file.parent_path(), made);
  if (made)
    return fail(system_error(made.value()).context("make the folder " + home_relative(picture_file.parent_path().string())));
  ToolCommand command = tool_command(ffmpeg);
  command.args(clip_picture_args(render_file, picture_file));
  auto run = run_collected(std::move(command), nullptr, time_limit);
  // No result means FFmpeg didn't start or ran out of time; an exit with failure is told apart
  // below.
  if (!run) return fail(std::move(run.error()).context("run ffmpeg"));
  if (!run->status.success()) return fail("ffmpeg couldn't read the clip's first frame");
  return {};
}

}  // namespace wq
