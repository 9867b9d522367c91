#pragma once
// Downloading the annotations file the file host holds for one VOD: a GET
// through the file host's agent, at most 64 MiB of UTF-8 JSON, read and
// checked as an annotations file that must describe that very VOD. The
// answer's validator is the version of what was downloaded.
//
// Blocks the calling thread for the request; holds no lock.

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "core/annotations/annotation_records.h"
#include "core/annotations_import/file_host.h"
#include "core/base/error.h"

namespace wq {

inline constexpr std::uint64_t kMostDownloadedAnnotationsBytes = 64ull << 20;

struct DownloadedAnnotations {
  AnnotationsFile file;
  std::optional<std::string> version;  // the answer's ETag, else Last-Modified
};

// "The annotations for this VOD aren't there any more." for 403, 404 and
// 410; a request that failed or a body that broke off in one sentence naming
// the host ("Couldn't get the annotations for this VOD (couldn't connect to
// files.example.org). Check the connection and try again."); a file over
// 64 MiB and an answer outside 2xx ("the file host answered 302 Found")
// under "Couldn't get the annotations for this VOD"; the file's own refusals
// as they are;
// "The annotations found are of another VOD." when its source isn't the
// platform and id asked for.
Result<DownloadedAnnotations> download_annotations_file(std::string_view base, std::string_view platform,
                                                        std::string_view platform_id,
                                                        const std::atomic<bool>& cancel = never_canceled(),
                                                        HttpAgent& agent = file_host_agent());

}  // namespace wq
