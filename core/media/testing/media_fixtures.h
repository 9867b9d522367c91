#pragma once
// Media files made at test time by the real FFmpeg from its generated
// sources (lavfi), so no media file is committed.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace wq::testing {

// Runs `ffmpeg -y <args> <output>` and aborts the test set-up when it fails.
// Example: make_media(dir / "tone.wav", {"-f", "lavfi", "-i", "sine=d=10"}).
std::filesystem::path make_media(const std::filesystem::path& output, const std::vector<std::string>& args);

// Width and height from a JPEG's start-of-frame segment; 0 x 0 when it has
// none.
std::pair<uint32_t, uint32_t> jpeg_size(const std::string& jpeg);

}  // namespace wq::testing
