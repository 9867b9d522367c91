#pragma once
// The files of a yt-dlp, FFmpeg, Deno and speech-model release as the setup
// tests serve them, and where a release host keeps them. The loopback release
// host of the command tests and the files the setup page's end-to-end test
// serves are built from these, so both run setup against the same release.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wq::testing {

// Paths on a release host.
inline constexpr std::string_view kYtDlpFolderPath = "/yt";
inline constexpr std::string_view kFfmpegArchivePath = "/ffmpeg.tar.xz";
inline constexpr std::string_view kDenoArchivePath = "/deno.zip";
inline constexpr std::string_view kModelFolderPath = "/models";

// The Deno of the release: it answers its version as Deno does.
inline constexpr std::string_view kReleaseDeno =
    "#!/bin/sh\necho 'deno 2.9.1 (stable, release, x86_64-unknown-linux-gnu)'\n";

// The FFmpeg of the release: it runs the system's.
inline constexpr std::string_view kForwardingFfmpeg = "#!/bin/sh\nexec /usr/bin/ffmpeg \"$@\"\n";

struct ReleaseFiles {
  // Built at test time: yt-dlp's program, an FFmpeg tar holding bin/ffmpeg
  // beside another tool, a Deno zip, and the processor model's four files
  // (the third big enough to stream in many pieces).
  ReleaseFiles();

  std::string ytdlp, ffmpeg_archive, deno_archive;
  std::vector<std::pair<std::string, std::string>> model_files;
};

// yt-dlp's SHA2-256SUMS for a release whose Linux file is `ytdlp`: the
// digest line of another system's file first, as the real list has.
std::string ytdlp_checksum_list(const std::string& ytdlp);

}  // namespace wq::testing
