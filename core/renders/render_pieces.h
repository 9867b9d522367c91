#pragma once
// Rendering stretches of media files, with gaps of black and silence between
// them, into one file with chapters by a single FFmpeg run: each stretch is
// an input of its own seeked to at most a second before it, trimmed, scaled
// and padded to the first video's size and frame rate, and all are joined by
// one concat filter. The output is written as ".{name}.part" and moved into
// place when FFmpeg succeeded; the chapters go through ".{name}.chapters".

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/clips/clip_encoding.h"
#include "core/clips/edit_state.h"

namespace wq {

// A stretch of a file (seconds on the file's own time line), or a gap of
// `end` seconds when there is no file.
struct RenderSegment {
  std::optional<std::string> file;  // a path or a media server address
  double start = 0;
  double end = 0;
  bool operator==(const RenderSegment&) const = default;
};

// What the render needs to know of an input.
struct InputFacts {
  bool has_video = false;
  bool has_audio = false;
  uint32_t width = 0;
  uint32_t height = 0;
  double fps = 0;  // 0 or less: unknown
  // Whether the stored pixels are square; the width above is then the shown
  // one, and the pictures are widened to it first.
  bool square_pixels = true;
};

using ProbeInput = std::function<Result<InputFacts>(const std::string& file)>;
// The output's path for an extension ("mp4", "m4a", "mov", "wav").
using OutputFor = std::function<Result<std::filesystem::path>(std::string_view extension)>;

struct RenderPlan {
  struct Input {
    std::string file;
    double seek = 0;
  };
  struct Piece {
    std::optional<size_t> input;  // none: a gap
    double start = 0;             // seconds from the input's seek point
    double end = 0;
    InputFacts facts;
  };
  std::vector<Input> inputs;
  std::vector<Piece> pieces;
  bool video = false;
  uint32_t width = 0;
  uint32_t height = 0;
  double fps = 30;
  double total = 0;
  std::filesystem::path output;
  std::filesystem::path temporary;
  // Empty when no chapter survives or the output is a WAV file.
  std::string chapters_text;
  std::filesystem::path chapters_file;
};

// Probes each file once, chooses size, rate and container and names the
// files. Fails with "There's nothing to render.", "A piece has to end after
// it starts ({} to {}).", a probe's failure ("read {file}: …") or the
// output's.
Result<RenderPlan> plan_render(const std::vector<RenderSegment>& segments,
                               const std::vector<Chapter>& chapters, ClipCodec codec, const ProbeInput& probe,
                               const OutputFor& output_for);

// ";FFMETADATA1" and a block per chapter that ends after it starts; empty
// when none does.
std::string chapters_metadata(const std::vector<Chapter>& chapters, double total);
// `#`, `;`, `=` and `\` escaped, control characters as spaces, a space after
// a final backslash.
std::string escape_chapter_title(std::string_view title);

std::string render_filter_graph(const RenderPlan& plan);
// The whole argument list after the program.
std::vector<std::string> render_args(const RenderPlan& plan, const ClipEncoding& encoding);

struct RenderRun {
  std::filesystem::path ffmpeg;
  const std::atomic<bool>* stop = nullptr;
  std::function<void(double)> progress;  // 0..1 after each progress line, 1 once in place
};

// Plans, writes the chapters, runs FFmpeg and moves the file into place;
// the final path. A stop fails with the canceled error; FFmpeg's failure
// with "ffmpeg couldn't make the video: {its last lines}". No ".part" or
// ".chapters" file is left behind.
Result<std::filesystem::path> render_pieces(const RenderRun& run, const std::vector<RenderSegment>& segments,
                                            const std::vector<Chapter>& chapters,
                                            const ClipEncoding& encoding, const OutputFor& output_for);

// The facts of a file as FFmpeg reports them.
Result<InputFacts> probe_render_input(const std::filesystem::path& ffmpeg, const std::string& file,
                                      const std::atomic<bool>* stop);

}  // namespace wq
