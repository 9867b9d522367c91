#include "core/setup/testing/release_files.h"

#include "core/setup/digest.h"
#include "core/setup/testing/archives.h"

namespace wq::testing {

ReleaseFiles::ReleaseFiles() {
  ytdlp = "#!/bin/sh\necho yt-dlp from the release\n";
  ffmpeg_archive = archive_bytes(
      ArchiveFormat::tar_xz,
      {{"ffmpeg-n9/bin/ffprobe", "probe"}, {"ffmpeg-n9/bin/ffmpeg", "#!/bin/sh\necho ffmpeg\n"}});
  deno_archive = archive_bytes(ArchiveFormat::zip, {{"deno", "#!/bin/sh\necho deno\n"}});
  const char* names[] = {"decoder.int8.onnx", "encoder.int8.onnx", "encoder.int8.weights", "joiner.int8.onnx",
                         "tokens.txt"};
  for (int i = 0; i < 5; ++i) {
    // The third file is big enough to stream in many pieces.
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
