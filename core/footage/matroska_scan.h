#pragma once
// How far a Matroska file that is still being written can be played: the
// time up to which every track has a complete block. A bounded walk over
// the EBML element structure that decodes no media and skips block payloads
// and unknown elements by seeking, so its cost grows with the number of
// blocks, not with the file's size.

#include <filesystem>
#include <optional>

namespace wq {

// The playable end in seconds on the file's own timeline, or none when the
// file is not (yet) a readable Matroska file or holds no complete block.
// Elements whose recorded size runs past the file's current length (a
// cluster still being written) end the walk. Never writes, never fails.
std::optional<double> scan_matroska(const std::filesystem::path& path);

}  // namespace wq
