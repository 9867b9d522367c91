#pragma once
// Installing an update on Linux: the program's own file is replaced in
// place, atomically (the new file is written beside it, made executable and
// renamed over it), and only after its minisign signature checked out
// against the key this build trusts. A copy whose file the user can't
// replace (installed read-only by the system's packages) installs nothing.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/base/error.h"
#include "core/base/file_ops.h"
#include "core/net/http_agent.h"
#include "desktop/updater/update_feed.h"

namespace wq {

struct UpdateTarget {
  std::filesystem::path program;  // the file replaced
  std::string public_key;         // minisign key text or its Base64; empty: trust no update
};

// The user may replace the program's file: its folder and the file are writable.
bool can_replace_program(const std::filesystem::path& program);

// The download's progress: its declared length first (0 when unknown),
// then the bytes of each chunk.
struct UpdateProgressSink {
  std::function<void(std::uint64_t length)> started;
  std::function<void(std::uint64_t chunk)> chunk;
};

// Downloads the offer, checks its signature and replaces the program. Fails
// with one sentence and leaves the program untouched on every failure.
Result<void> install_update(HttpAgent& agent, const UpdateOffer& offer, const UpdateTarget& target,
                            const std::atomic<bool>& cancel, const UpdateProgressSink& progress,
                            FileOps& ops = real_file_ops());

}  // namespace wq
