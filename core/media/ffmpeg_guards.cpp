#include "core/media/ffmpeg_guards.h"

#include <string>

namespace wq {

std::string_view input_protocols(std::string_view input) {
  // Compared byte for byte: "localhost", another address or HTTPS are files
  // as far as FFmpeg is concerned, and so fail to open.
  return input.starts_with("http://127.0.0.1:") ? "http,tcp" : "file";
}

ToolCommand& ffmpeg_input_guards(ToolCommand& command, std::string_view decoders, std::string_view input) {
  return command.arg("-format_whitelist")
      .arg(std::string(MEDIA_CONTAINERS))
      .arg("-codec_whitelist")
      .arg(std::string(decoders))
      .arg("-protocol_whitelist")
      .arg(std::string(input_protocols(input)));
}

}  // namespace wq
