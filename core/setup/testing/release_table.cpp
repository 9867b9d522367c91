/*
 * Fills a download table by joining a host address with the fixed release paths and copying in the
 * digests, sizes and key it is given; no release file is read here. Each path begins with a slash,
 * so `base` must end without one.
 */
#include "core/setup/testing/release_table.h"

#include "core/setup/testing/release_files.h"

namespace wq::testing {

SetupSources release_table(const std::string& base, const ReleaseFacts& facts) {
  SetupSources sources;
  sources.ytdlp_folder = base + std::string(kYtDlpFolderPath);
  sources.ytdlp_release_key = facts.ytdlp_release_key;
  // By the rule of entry_matches, "/bin/ffmpeg" fits under any top folder, while Deno's plain
  // "deno" fits only at the top.
  sources.ffmpeg = {"ffmpeg",
                    "FFmpeg 9.0.1",
                    base + std::string(kFfmpegArchivePath),
                    facts.ffmpeg.sha256,
                    facts.ffmpeg.size,
                    "/bin/ffmpeg",
                    "ffmpeg"};
  sources.deno = {
      "deno", "Deno 2.9.1", base + std::string(kDenoArchivePath), facts.deno.sha256, facts.deno.size,
      "deno", "deno"};
  sources.model_url = base + std::string(kModelFolderPath) + "/" + cpu_speech_model().id;
  // The catalogue's id keeps the model through the start-up tidy of the
  // models folder.
  sources.model = {cpu_speech_model().id, cpu_speech_model().name, facts.model_files};
  return sources;
}

}  // namespace wq::testing
