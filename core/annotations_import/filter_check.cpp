/*
 * Keeps a local copy of the host's annotations filter and decides from it what a check should do
 * for one VOD. The copy is two files, the filter's bytes and the ETag they came with, and one
 * without the other counts as no copy. Fetching sends the kept ETag, so an unchanged filter is
 * answered with a 304 and served from the copy, a 200 is parsed and then saved, and an absent
 * answer deletes both files. The decision itself works on a row and a filter in memory and makes
 * no request.
 */
#include "core/annotations_import/filter_check.h"

#include <algorithm>
#include <system_error>

#include "core/base/file_ops.h"
#include "core/base/regular_file.h"
#include "core/base/white_space.h"
#include "core/net/etag.h"
#include "core/store/row_reader.h"

namespace wq {

namespace {

// A missing file and a failed read both come out as none; callers don't tell them apart.
std::optional<std::string> small_file(const std::filesystem::path& path) {
  auto bytes = read_regular_file(path, kMostFilterBytes);
  if (!bytes || !*bytes) return std::nullopt;
  return std::move(**bytes);
}

// An ETag worth keeping: visible ASCII and tabs, 32 hexadecimal digits once
// normalized. The text kept is the header as received.
bool keepable_etag(const std::string& etag) {
  for (char c : etag) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 || byte > 0x7E) && c != '\t') return false;
  }
  const std::string normalized = normalize_etag(etag);
  return normalized.size() == 32 && std::ranges::all_of(normalized, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Best effort: the first step that fails ends the saving, silently.
void keep_filter(const std::filesystem::path& cache, const std::string& bytes,
                 const std::optional<std::string>& etag) {
  std::error_code error;
  std::filesystem::create_directories(cache.parent_path(), error);
  if (error) return;
  // The old ETag goes before the new bytes are written, and the new one is written last. Stopping
  // partway leaves bytes without an ETag, which read as no copy, and never new bytes beside an old
  // ETag, which a later 304 would wrongly confirm.
  std::filesystem::remove(filter_etag_path(cache), error);
  if (error) return;
  std::filesystem::path part = cache;
  part.replace_extension("part");
  // Without an ETag the bytes are saved alone, so the next fetch asks for the whole filter again.
  if (!write_file_whole(real_file_ops(), cache, bytes, {.temporary = part}) || !etag) return;
  (void)write_file_whole(real_file_ops(), filter_etag_path(cache), *etag);
}

}  // namespace

std::filesystem::path filter_etag_path(const std::filesystem::path& cache) {
  std::filesystem::path path = cache;
  // Swaps the extension instead of adding one: filter.bin gives filter.etag.
  return path.replace_extension("etag");
}

std::optional<CachedFilter> read_cached_filter(const std::filesystem::path& cache) {
  const auto bytes = small_file(cache);
  const auto etag = small_file(filter_etag_path(cache));
  if (!bytes || !etag) return std::nullopt;
  auto filter = read_filter_header(*bytes);
  const std::string_view trimmed = trim_white_space(*etag);
  // A copy that doesn't parse is treated like a missing one, which leads to a full download
  // instead of an error.
  if (!filter || trimmed.empty()) return std::nullopt;
  return CachedFilter{std::move(*filter), std::string(trimmed)};
}

Result<std::optional<AnnotationsFilter>> get_annotations_filter(std::string_view base,
                                                                const std::filesystem::path& cache,
                                                                HttpAgent& agent) {
  auto cached = read_cached_filter(cache);
  const std::string url = std::string(base) + "/annotations/filter.bin";
  ClientRequest request = file_host_request("GET", url);
  if (cached) request.headers.emplace_back("If-None-Match", cached->etag);
  auto response = start_request(agent, std::move(request), never_canceled());
  if (!response)
    return fail(std::move(response.error().context("ask the file host for the annotations filter")));

  const long status = response->status;
  if (status == 403 || status == 404 || status == 410) {
    std::error_code ignored;
    std::filesystem::remove(cache, ignored);
    std::filesystem::remove(filter_etag_path(cache), ignored);
    return std::optional<AnnotationsFilter>();
  }
  if (status >= 400)
    return fail(std::move(Error("the file host answered " + std::to_string(status))
                              .context("ask the file host for the annotations filter")));
  if (status == 304) {
    // A 304 answers an If-None-Match, which is sent just when a copy was read; without one there
    // is no filter to return.
    if (!cached) return fail("the file host said the annotations filter is unchanged, and none is kept");
    return std::optional<AnnotationsFilter>(std::move(cached->filter));
  }
  if (status != 200)
    return fail("the file host answered " + std::to_string(status) + " for the annotations filter");

  std::optional<std::string> etag = header_value(response->headers, "etag");
  // An ETag that fails the test doesn't fail the fetch: the filter is still returned, but saved
  // without it.
  if (etag && !keepable_etag(*etag)) etag.reset();
  auto bytes = read_limited(response->body, kMostFilterBytes, url);
  if (!bytes) return fail(std::move(bytes.error().context("get the annotations filter")));
  // Parsing comes before saving, so bytes that aren't a filter leave the kept copy as it was.
  WQ_TRY(auto filter, read_filter_header(*bytes));
  keep_filter(cache, *bytes, etag);
  return std::optional<AnnotationsFilter>(std::move(filter));
}

// Asks the filter up to two questions: for Twitch VOD 1, first "twitch:1", then "twitch:1:"
// followed by the normalized imported version. A platform outside the three, or a miss on the
// first key, skips the VOD.
CheckStep decide_check(const AnnotationsCheckRow& row, const AnnotationsFilter& filter) {
  if (row.platform != "twitch" && row.platform != "kick" && row.platform != "youtube") return CheckStep::skip;
  const std::string key = row.platform + ":" + row.platform_id;
  if (!filter_may_contain(filter, key)) return CheckStep::skip;
  // With nothing imported there is no version to compare, so a stored "available" is enough and
  // any other state needs asking.
  if (!row.annotations_imported)
    return row.state == AnnotationsState::available ? CheckStep::found : CheckStep::look_up;
  // Two stored versions that differ settle the matter before the filter is asked about the
  // version.
  if (row.annotations_version && !same_etag(*row.annotations_version, *row.annotations_imported))
    return CheckStep::newer;
  if (filter_may_contain(filter, key + ":" + normalize_etag(*row.annotations_imported)))
    return CheckStep::current;
  // The filter has the VOD but not the imported version, and the row names no different one, so
  // the host has to be asked.
  return CheckStep::look_up;
}

}  // namespace wq
