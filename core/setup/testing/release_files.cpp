#include "core/setup/testing/release_files.h"

#include "core/setup/digest.h"
#include "core/setup/testing/archives.h"

namespace wq::testing {

ReleaseFiles::ReleaseFiles() {
  ytdlp = "#!/bin/sh\necho yt-dlp from the release\n";
  // The release's FFmpeg hands its work to the system's, so a program set
  // up from this release can read media.
  ffmpeg_archive = archive_bytes(
      ArchiveFormat::tar_xz,
      {{"ffmpeg-n9/bin/ffprobe", "probe"}, {"ffmpeg-n9/bin/ffmpeg", std::string(kForwardingFfmpeg)}});
  deno_archive = archive_bytes(ArchiveFormat::zip, {{"deno", std::string(kReleaseDeno)}});
  // The processor model's file names; the third is big enough to stream in
  // many pieces.
  const char* names[] = {"encoder.int8.onnx", "decoder.int8.onnx", "joiner.int8.onnx", "tokens.txt"};
  for (int i = 0; i < 4; ++i) {
    std::string content(i == 2 ? 600'000 : 1000 + i, static_cast<char>('a' + i));
    model_files.push_back({names[i], content});
  }
}

std::string ytdlp_checksum_list(const std::string& ytdlp) {
  Sha256Stream digest;
  digest.add(ytdlp);
  return "ffff" + std::string(60, '0') + "  yt-dlp.exe\n" + digest.finish_hex() + "  yt-dlp_linux\n";
}

}  // namespace wq::testing
