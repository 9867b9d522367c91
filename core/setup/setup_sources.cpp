#include "core/setup/setup_sources.h"

#include "core/net/endpoints.h"

namespace wq {

namespace {

// yt-dlp's release-signing public key (armoured). Not known to this build:
// until it is filled in, yt-dlp comes from the system's package manager.
constexpr const char* kYtDlpReleaseKey = "";

}  // namespace

SetupSources default_setup_sources() {
  const Endpoints hosts = endpoints();
  SetupSources sources;
  sources.ytdlp_folder = hosts.code_hosting + "/yt-dlp/yt-dlp/releases/latest/download";
  sources.ytdlp_release_key = kYtDlpReleaseKey;
  // The digests and sizes of the published Linux archives are not known to
  // this build; the pins stay empty so nothing unverified is installed.
  sources.ffmpeg = {"ffmpeg",
                    "FFmpeg 9.0.1",
                    hosts.code_hosting +
                        "/BtbN/FFmpeg-Builds/releases/download/autobuild-2026-08-31-13-27/"
                        "ffmpeg-n9.0.1-11-ge47273f4d9-linux64-gpl-9.0.tar.xz",
                    "",
                    0,
                    "/bin/ffmpeg",
                    "ffmpeg"};
  sources.deno = {
      "deno",
      "Deno 2.9.7",
      hosts.code_hosting + "/denoland/deno/releases/download/v2.9.7/deno-x86_64-unknown-linux-gnu.zip",
      "",
      0,
      "deno",
      "deno"};
  sources.model_folder = hosts.file_host + "/models";
  sources.model = cpu_speech_model();
  return sources;
}

}  // namespace wq
