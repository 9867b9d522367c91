/*
 * Takes an offer to a replaced program file in a fixed order: preconditions, download into memory,
 * signature check, temporary file, mode, rename. The downloaded bytes reach the disk only after
 * the signature check has passed.
 */
#include "desktop/updater/update_install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <span>

#include "core/net/client_request.h"
#include "core/net/host_failure.h"
#include "desktop/updater/minisign.h"

namespace wq {

namespace {

// No program of ours comes near this; a bigger body is not our update.
constexpr std::uint64_t kLargestUpdate = 1ull << 30;

}  // namespace

// The folder counts because the new file is created there and renamed over the old one.
bool can_replace_program(const std::filesystem::path& program) {
  return ::access(program.parent_path().c_str(), W_OK) == 0 && ::access(program.c_str(), W_OK) == 0;
}

Result<void> install_update(HttpAgent& agent, const UpdateOffer& offer, const UpdateTarget& target,
                            const std::atomic<bool>& cancel, const UpdateProgressSink& progress,
                            FileOps& ops) {
  if (target.public_key.empty())
    return fail(Error("This copy of Wrenquill has no key to check updates with, so it installs none."));
  if (!can_replace_program(target.program))
    return fail(Error("Wrenquill was installed by your system's packages. Update it there."));

  // The host and the client's words, never the method and the path.
  const auto download_failure = [&](const Error& error) {
    // A cancel passes through unchanged, so the caller can still tell it from a failed download.
    return error.is_canceled() ? error
                               : Error(failure_at_host(error, offer.url)).context("download the update");
  };
  auto reader = start_download(agent, offer.url, cancel);
  if (!reader) return fail(download_failure(reader.error()));
  if (progress.started) progress.started(reader->content_length().value_or(0));
  std::string bytes;
  std::array<char, 65'536> buffer{};
  for (;;) {
    auto read = read_download_chunk(*reader, std::span<char>(buffer));
    if (!read) return fail(download_failure(read.error()));
    // A read of zero bytes marks the end of the body.
    if (*read == 0) break;
    bytes.append(buffer.data(), *read);
    // Checked after the append, so memory can pass the limit by at most one 64 KiB chunk; a body
    // of exactly 1 GiB is accepted.
    if (bytes.size() > kLargestUpdate) return fail(Error("The update is larger than expected."));
    if (progress.chunk) progress.chunk(*read);
  }

  // The signature covers the whole body, so it can only be checked once the last chunk is in.
  if (auto checked = verify_minisign(minisign_text(target.public_key), minisign_text(offer.signature), bytes);
      !checked)
    return fail(checked.error());

  // Written beside the program so the rename stays on one file system.
  const std::filesystem::path temporary =
      target.program.parent_path() / ("." + target.program.filename().string() + ".update");
  // For bin/wrenquill the temporary file is bin/.wrenquill.update.
  if (auto written = ops.write_synced(temporary, bytes, false); !written)
    return fail(written.error().context("write the update"));
  // The mode is set before the rename, so the program's path never names a file that can't be run.
  if (::chmod(temporary.c_str(), 0755) != 0) {
    (void)ops.remove_file(temporary);
    return fail(Error("The update couldn't be made runnable.").context(temporary.string()));
  }
  if (auto moved = ops.rename(temporary, target.program); !moved) {
    (void)ops.remove_file(temporary);
    return fail(moved.error().context("replace the program"));
  }
  return {};
}

}  // namespace wq
