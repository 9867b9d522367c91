/*
 * Gets the signed checksum list first; checking it yields the digest that both the installed copy
 * and a download are then measured against. A copy that matches ends the work there. Otherwise the
 * program is downloaded under a staging name, made executable and moved into place as the last
 * step. Each stage returns on failure, so the installed name changes only after everything before
 * it has succeeded.
 */
#include "core/setup/ytdlp_release.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/base/file_ops.h"
#include "core/net/client_request.h"
#include "core/setup/digest.h"
#include "core/setup/download_verified.h"
#include "core/setup/release_signature.h"
#include "core/setup/tool_files.h"
#include "core/tools/tool_location.h"

namespace wq {

namespace {

// 1 MiB, the limit given for the list and for its signature alike.
constexpr std::uint64_t kChecksumFileLimit = 1'048'576;

// One count fills both the file's and the whole run's fields, since the run consists of this one
// file.
SetupProgress step(std::string text, std::uint64_t received = 0) {
  return {std::move(text), received, std::nullopt, received, std::nullopt, 1, 1};
}

}  // namespace

Result<YtDlpFetch> fetch_signed_ytdlp(HttpAgent& agent, const SetupSources& sources,
                                      const std::filesystem::path& bin, const std::atomic<bool>& cancel,
                                      const std::function<void(const SetupProgress&)>& report) {
  if (auto made = real_file_ops().create_directories(bin); !made) return fail(std::move(made.error()));
  report(step("Checking yt-dlp's release signature"));
  const std::string list_url = sources.ytdlp_folder + "/SHA2-256SUMS";
  auto list = http_get_limited(agent, list_url, kChecksumFileLimit, cancel);
  if (!list) return fail(network_failure(list.error(), list_url));
  const std::string signature_url = sources.ytdlp_folder + "/SHA2-256SUMS.sig";
  auto signature = http_get_limited(agent, signature_url, kChecksumFileLimit, cancel);
  if (!signature) return fail(network_failure(signature.error(), signature_url));
  auto expected = verify_ytdlp_signature(*list, *signature, sources.ytdlp_file, sources.ytdlp_release_key);
  if (!expected) return fail(std::move(expected.error()));

  const auto installed = managed_ytdlp_path(bin);
  // Compared only after the signature check, so up_to_date also means that the list was signed.
  if (auto present = sha256_file_hex(installed); present && *present == *expected)
    return YtDlpFetch::up_to_date;
  const auto staged = bin / "yt-dlp.new";
  VerifiedDownload download{sources.ytdlp_folder + "/" + sources.ytdlp_file, staged, std::nullopt, *expected,
                            [&](std::uint64_t received) { report(step("Downloading yt-dlp", received)); }};
  if (auto done = download_verified(agent, download, cancel); !done) return fail(std::move(done.error()));
  // Done before the move, so the new file is already executable when it takes the installed name.
  if (::chmod(staged.c_str(), 0755) != 0) return fail(system_error(errno));
  report(step("yt-dlp matches its signed SHA\u2011256 \u00b7 installing"));
  if (auto placed = install_file(staged, installed); !placed) return fail(std::move(placed.error()));
  return YtDlpFetch::installed;
}

}  // namespace wq
