#pragma once
// Answering a request with one file of the library, whole or from a single
// Range: the body streams from the open file (sent by the kernel where it
// can), nothing is read into memory first.

#include <filesystem>

#include "desktop/http/http_request.h"
#include "desktop/http/http_response.h"

namespace wq {

// 200 with the whole file, or 206 with the range a Range header asks for
// (416 with "bytes */<length>" when it asks for nothing inside the file).
// A missing path, a folder, a link or anything else that is not a plain file
// is a 404. The file is opened once, so one being written, renamed or
// deleted meanwhile is served as it was when opened (a file that shrinks
// ends the body early).
HttpResponse serve_file(const std::filesystem::path& path, const HttpRequest& request);

}  // namespace wq
