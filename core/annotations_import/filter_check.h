#pragma once
// The parts of the library's annotations check that need no lock: the
// annotations filter from the file host, kept in the library's root with its
// ETag and asked for again with "If-None-Match", and what the filter and a
// VOD's stored state decide about that VOD.

#include <filesystem>
#include <optional>
#include <string>

#include "core/annotations_import/annotations_filter.h"
#include "core/annotations_import/file_host.h"
#include "core/base/error.h"
#include "core/vods/vod_rows.h"

namespace wq {

inline constexpr std::uint64_t kMostFilterBytes = 16ull << 20;

// The cache's ETag file: the filter's path with the extension "etag".
std::filesystem::path filter_etag_path(const std::filesystem::path& cache);

// The filter in the cache, when the file passes the filter's checks and its
// ETag file holds a text that isn't blank; none otherwise, without a word.
struct CachedFilter {
  AnnotationsFilter filter;
  std::string etag;  // as the host sent it
};
std::optional<CachedFilter> read_cached_filter(const std::filesystem::path& cache);

// The filter in force: the cached one when the host answers 304 to its ETag,
// else the one downloaded (kept in the cache, best effort, with its ETag when
// that is 32 hexadecimal digits); none when the host has no filter (403, 404,
// 410), and then the cache is deleted.
Result<std::optional<AnnotationsFilter>> get_annotations_filter(std::string_view base,
                                                                const std::filesystem::path& cache,
                                                                HttpAgent& agent = file_host_agent());

// What the check does with one VOD.
enum class CheckStep {
  skip,     // not a site with annotations, or ruled out by the filter
  found,    // available and never imported: reported without asking
  newer,    // the host's stored version isn't the imported one
  current,  // the imported version is the one the filter knows
  look_up,  // ask the host
};
CheckStep decide_check(const AnnotationsCheckRow& row, const AnnotationsFilter& filter);

}  // namespace wq
