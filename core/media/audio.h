#pragma once
// A media file's loudness over time: FFmpeg decodes its sound to 16 kHz mono
// 16-bit samples, and each 1600 samples (0.1 s) become one level byte, linear
// in decibels from -60 dBFS (0) to 0 dBFS (255).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/media/ffmpeg_probe.h"

namespace wq {

// The level byte of a mean square of samples scaled to [-1, 1].
uint8_t level_of_mean_square(double mean_square);

// Turns little-endian signed 16-bit samples, fed in chunks of any size (a
// sample may be split between two chunks), into level bytes.
class LevelMeter {
 public:
  void feed(std::string_view bytes);
  // Adds the level of a last, shorter block and answers all levels.
  std::vector<uint8_t> finish();

 private:
  std::vector<uint8_t> levels_;
  double sum_ = 0;
  unsigned count_ = 0;
  int low_byte_ = -1;  // the first byte of a sample split between chunks
};

// The level bytes of the file's sound. A file with pictures and no sound has
// none (FFmpeg is not run). FFmpeg runs guarded, registered, and is killed
// when `stop` is set (the canceled error).
Result<std::vector<uint8_t>> audio_levels(const std::filesystem::path& ffmpeg,
                                          const std::filesystem::path& media, const std::atomic<bool>& stop);
// The same with the decode started at once, for a caller that probes the
// file's codecs (`probe_codecs`) for itself meanwhile: `streams` answers
// that probe, and is asked only when the decode fails, where a file with
// pictures and no sound has no levels either.
Result<std::vector<uint8_t>> audio_levels_probed_beside(const std::filesystem::path& ffmpeg,
                                                        const std::filesystem::path& media,
                                                        const std::function<Result<Streams>()>& streams,
                                                        const std::atomic<bool>& stop);

}  // namespace wq
