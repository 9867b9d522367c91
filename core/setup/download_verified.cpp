/*
 * Streams a body into a part file while hashing it, then compares size and digest and renames the
 * file into place. The streaming step only reports failure; its caller owns the part file and
 * deletes it on every failed path. Network errors are marked transient on the way out, which is
 * how callers tell them from damage and disk errors.
 */
#include "core/setup/download_verified.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "core/base/file_ops.h"
#include "core/base/unique_fd.h"
#include "core/net/client_request.h"
#include "core/net/host_failure.h"
#include "core/setup/digest.h"

namespace wq {

Error network_failure(const Error& error, std::string_view url) {
  if (error.is_canceled()) return error;
  return Error::transient(failure_at_host(error, url));
}

bool failed_on_the_network(const Error& error) {
  return error.is_transient();
}

namespace {

Result<void> stream_checked(HttpAgent& agent, const VerifiedDownload& download,
                            const std::filesystem::path& part, const std::atomic<bool>& cancel) {
  auto reader = start_download(agent, download.url, cancel);
  if (!reader) return fail(network_failure(reader.error(), download.url));
  // With a known size the cap plays no part, even when the size is larger than the cap.
  const std::uint64_t limit = download.size.value_or(download.cap);
  const auto declared = reader->content_length();
  if (declared && *declared > limit) {
    std::fprintf(stderr, "%s: the answer declares %llu bytes, more than %llu\n",
                 url_without_query(download.url).c_str(), static_cast<unsigned long long>(*declared),
                 static_cast<unsigned long long>(limit));
    return fail(kDamagedDownloadMessage);
  }
  if (download.answered) download.answered(declared);
  UniqueFd file(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!file) return fail(system_error(errno).context("create " + home_relative(part.string())));
  Sha256Stream digest;
  std::vector<char> buffer(65536);
  std::uint64_t received = 0;
  while (true) {
    if (cancel.load()) return fail(Error::canceled());
    auto got = read_download_chunk(*reader, buffer);
    if (!got) return fail(network_failure(got.error(), download.url));
    received += *got;
    if (download.progress) download.progress(received);
    // Tested after the progress call, so the end of the body is reported once more with an
    // unchanged count.
    if (*got == 0) break;
    digest.add(std::span(buffer.data(), *got));
    if (auto wrote = write_to_fd(file.get(), std::string_view(buffer.data(), *got)); !wrote)
      return fail(std::move(wrote.error()).context("write " + home_relative(part.string())));
    // The chunk is already written here, so the part file can pass the limit by at most one
    // buffer, 65536 bytes; the check below then refuses it.
    if (received > limit) break;
  }
  const std::string got_digest = digest.finish_hex();
  if ((download.size && received != *download.size) || received > limit || got_digest != download.sha256) {
    std::fprintf(stderr, "%s: got %llu bytes, sha256 %s\n", url_without_query(download.url).c_str(),
                 static_cast<unsigned long long>(received), got_digest.c_str());
    return fail(kDamagedDownloadMessage);
  }
  // release() gives up ownership so that the descriptor isn't closed twice. If fsync fails,
  // release() isn't reached and UniqueFd still closes the file.
  if (::fsync(file.get()) != 0 || ::close(file.release()) != 0)
    return fail(system_error(errno).context("write " + home_relative(part.string())));
  // The reader is dropped before the rename, on leaving this function.
  return {};
}

}  // namespace

Result<void> download_verified(HttpAgent& agent, const VerifiedDownload& download,
                               const std::atomic<bool>& cancel) {
  auto part = download.final_path;
  // "wheel.whl" becomes "wheel.part" and "a.tar.bz2" becomes "a.tar.part", so downloads running at
  // once in one folder need names that differ before the last extension.
  part.replace_extension("part");
  auto streamed = stream_checked(agent, download, part, cancel);
  if (streamed) streamed = real_file_ops().rename(part, download.final_path);
  if (!streamed) {
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    // A set cancel flag wins over whatever error came first, but a download already renamed into
    // place stays a success.
    if (cancel.load()) return fail(Error::canceled());
  }
  return streamed;
}

}  // namespace wq
