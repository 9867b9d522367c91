#pragma once
// What the players read of one VOD's media: a still frame, the frame rate
// (probed, and kept with the VOD as a fraction), the waveform levels (kept in
// the library's peaks folder once computed), and the file to open or show.
// The file is the one vod_media_file names: the VOD's own source file, else
// its received copy, else its downloaded video.
//
// The library's write connection is locked only around its reads and
// writes, never while FFmpeg runs. Everything here blocks: run it on the
// blocking pool.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/base/error.h"
#include "core/store/library_db.h"
#include "core/store/locked_library.h"

namespace wq {

inline constexpr std::string_view kNotATime = "Not a time in the video.";
inline constexpr std::string_view kNotALocalFile = "That VOD isn't a file on this computer.";
inline constexpr std::string_view kOnlyMediaOpens = "Only video and audio files can be opened.";
inline constexpr std::string_view kNoFileHere = "That VOD has no file on this computer.";
inline constexpr std::string_view kMediaVodGone = "That VOD is gone.";
inline constexpr uint32_t kFrameWidth = 240;
// The latest time FFmpeg can be asked for: it reads a time as whole
// microseconds in 64 bits. Later ones are no time in any video.
inline constexpr double kLatestFrameTime = 9.2e12;

// Fails with "That VOD is gone." for a VOD nothing plays any more: one taken
// out of the library that no edit uses, or one that isn't there. Its media
// is no one's to ask of (every function below checks it first).
Result<void> check_vod_plays(LibraryHandle library, int64_t vod_id);

// A JPEG of the VOD at the time, kFrameWidth pixels wide; empty when the VOD
// has no file, FFmpeg is missing or the grab fails (past the end). Fails
// for a time that is not finite or past kLatestFrameTime.
Result<std::string> vod_frame(LibraryHandle library, int64_t vod_id, double time);

// The frame rate of the VOD's video, stored as a fraction (or cleared when
// it is none); none without a file or FFmpeg. Fails when FFmpeg can't start.
Result<std::optional<double>> vod_frame_rate(LibraryHandle library, int64_t vod_id);

// A rate as the fraction the library keeps: n/1, NTSC-like w/1001, or x/1000;
// none for a rate that is none of these or not in (0, 100000).
std::optional<std::pair<uint32_t, uint32_t>> frame_rate_fraction(std::optional<double> rate);

// The VOD's level bytes: its peaks file, else computed from its file and
// kept (unless the VOD was removed meanwhile). Empty without a file or
// FFmpeg. `compute_lock` is held while computing, so two calls for one VOD
// compute once.
Result<std::string> vod_peaks(LibraryHandle library, int64_t vod_id, std::mutex& compute_lock,
                              const std::atomic<bool>& stop);

// The VOD's own source file, to open with its default program.
Result<std::filesystem::path> vod_file_to_open(LibraryHandle library, int64_t vod_id);
// The VOD's file, else its largest partial download, to show in the file manager.
Result<std::filesystem::path> vod_file_to_show(LibraryHandle library, int64_t vod_id);

}  // namespace wq
