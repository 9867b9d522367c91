#pragma once
// A download that reaches its final name only when its size and SHA-256
// match: the body streams into the final name with its last extension
// replaced by "part", hashed on the way, and is renamed into place once
// checked. Every failure deletes the part file.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/net/http_agent.h"

namespace wq {

inline constexpr const char* kDamagedDownloadMessage =
    "A download was damaged or changed on the way, so Wrenquill threw it away. Try again.";

// What a download without a known size may reach before it is refused: a
// digest alone can't bound the bytes a host sends.
inline constexpr std::uint64_t kUnsizedDownloadCap = 256ull << 20;

struct VerifiedDownload {
  std::string url;
  std::filesystem::path final_path;
  std::optional<std::uint64_t> size;  // none: any size up to `cap`
  std::string sha256;                 // digest text the content must have
  // Called with the bytes received after each read (the last read of 0
  // bytes included).
  std::function<void(std::uint64_t received)> progress;
  // Called once the answer's headers are in, before any progress, with the
  // length the answer declared when it declared one no larger than the
  // size or the cap.
  std::function<void(std::optional<std::uint64_t> declared)> answered = {};
  std::uint64_t cap = kUnsizedDownloadCap;
};

// The error of a download that failed on the network (no answer, an error
// status, a body cut short or stalled): the client's words with the host
// put in ("couldn't find the host files.example.org", `failure_at_host`),
// never the method and the path; told apart from damage, the disk and a
// cancel by `failed_on_the_network`. A cancel passes through unchanged.
Error network_failure(const Error& error, std::string_view url);
bool failed_on_the_network(const Error& error);

// Fails with kDamagedDownloadMessage on a size or digest mismatch (a line
// "{url}: got {n} bytes, sha256 {digest}" goes to standard error), with the
// network's error, or with the canceled error whenever `cancel` is set (it
// is looked at before every read and while a read waits). A body longer
// than the size, or without a size longer than the cap, stops at the first
// read that passes it; an answer declaring such a length is refused before
// its body is read.
Result<void> download_verified(HttpAgent& agent, const VerifiedDownload& download,
                               const std::atomic<bool>& cancel);

}  // namespace wq
