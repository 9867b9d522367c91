#pragma once
// Which encoders an FFmpeg executable has ("ffmpeg -hide_banner -encoders"),
// asked once per executable and file version: the answer is kept for the
// whole run per path and asked again only when the file's size or
// modification time changes. Probes of one path never run twice at once;
// probes of different paths run in parallel.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace wq {

// A shared, never-changing set of encoder names.
using EncoderSet = std::shared_ptr<const std::set<std::string>>;

// The names of the list "-encoders" prints: every line after the first one
// that starts (past white space) with "------" gives its second word. None
// when there is no such line.
std::optional<std::set<std::string>> parse_encoder_list(std::string_view text);

// The encoders of the FFmpeg at `ffmpeg`, or none when the probe fails: the
// file can't be read, FFmpeg can't start, exits non-zero, prints no list, or
// runs longer than `time_limit` (its tree is then killed). None means "not
// known", never "no encoders"; a failed probe keeps the earlier answer.
std::optional<EncoderSet> probe_encoders(const std::filesystem::path& ffmpeg,
                                         std::chrono::milliseconds time_limit = std::chrono::seconds(10));

}  // namespace wq
