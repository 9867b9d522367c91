#include "core/annotations_import/annotations_download.h"

#include "core/annotations/annotations_file.h"
#include "core/base/utf8.h"
#include "core/net/host_failure.h"
#include "core/net/http_status.h"
#include "core/store/row_reader.h"

namespace wq {

namespace {

constexpr const char* kDownloadContext = "Couldn't get the annotations for this VOD";

// A request that failed or an answer that broke off, as the user reads it:
// the host and the client's words, never the method and the path.
Error network_failure(const Error& error, std::string_view url) {
  if (error.is_canceled()) return error;
  return Error(connection_sentence(kDownloadContext, failure_at_host(error, url)));
}

Error too_large() {
  return std::move(Error("the file is larger than 64 MiB").context(kDownloadContext));
}

}  // namespace

Result<DownloadedAnnotations> download_annotations_file(std::string_view base, std::string_view platform,
                                                        std::string_view platform_id,
                                                        const std::atomic<bool>& cancel, HttpAgent& agent) {
  const std::string url = annotations_url(base, platform, platform_id);
  auto response = start_request(agent, file_host_request("GET", url), cancel);
  if (!response) return fail(network_failure(response.error(), url));
  const long status = response->status;
  if (status == 403 || status == 404 || status == 410)
    return fail("The annotations for this VOD aren't there any more.");
  // No redirect is followed to the host's files, and an answer that isn't
  // the file itself (a redirect, an interim answer) holds nothing to read.
  if (status >= 300 || status < 200)
    return fail(
        std::move(Error("the file host answered " + status_with_reason(status)).context(kDownloadContext)));

  DownloadedAnnotations downloaded;
  downloaded.version = file_host_validators(response->headers);
  const auto declared = response->body.content_length();
  if (declared && *declared > kMostDownloadedAnnotationsBytes) return fail(too_large());
  auto text = read_limited(response->body, kMostDownloadedAnnotationsBytes, url);
  if (!text && text.error().message().ends_with(" is larger than expected")) return fail(too_large());
  if (!text) return fail(network_failure(text.error(), url));
  if (!is_valid_utf8(*text))
    return fail(std::move(Error("the file isn't UTF-8 text").context(kDownloadContext)));

  WQ_TRY(downloaded.file, parse_annotations_bytes(*text));
  if (downloaded.file.source.platform != platform || downloaded.file.source.id != platform_id)
    return fail("The annotations found are of another VOD.");
  return downloaded;
}

}  // namespace wq
