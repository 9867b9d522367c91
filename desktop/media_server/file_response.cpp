#include "desktop/media_server/file_response.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/base/file_facts.h"
#include "core/library_files/media_types.h"
#include "desktop/http/byte_range.h"
#include "desktop/http/file_body.h"

namespace wq {

HttpResponse serve_file(const std::filesystem::path& path, const HttpRequest& request) {
  auto facts = own_file_facts(path);
  if (!facts || !facts->is_regular) return HttpResponse::empty(404);
  // No links (the check above could be raced by a rename) and no waiting
  // on a FIFO put in the file's place (non-blocking has no effect on a plain
  // file); the type is checked again on the open file.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!file) return HttpResponse::empty(404);
  struct stat opened {};
  if (::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return HttpResponse::empty(404);
  const auto length = static_cast<uint64_t>(opened.st_size);

  uint16_t status = 200;
  ByteRange range{0, length == 0 ? 0 : length - 1};
  if (auto asked = request.header("range")) {
    auto satisfiable = parse_range(*asked, length);
    if (!satisfiable) {
      auto refused = HttpResponse::empty(416);
      refused.headers.emplace_back("Content-Range", "bytes */" + std::to_string(length));
      return refused;
    }
    range = *satisfiable;
    status = 206;
  }
  if (::lseek(file.get(), static_cast<off_t>(range.first), SEEK_SET) < 0) return HttpResponse::empty(500);

  HttpResponse response;
  response.status = status;
  response.length = length == 0 ? 0 : range.last - range.first + 1;
  response.headers.emplace_back("Content-Type",
                                std::string(mime_for_path(path).value_or("application/octet-stream")));
  response.headers.emplace_back("Accept-Ranges", "bytes");
  response.headers.emplace_back("Cache-Control", "no-store");
  if (status == 206)
    response.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                       std::to_string(range.last) + "/" +
                                                       std::to_string(length));
  response.body = std::make_unique<FileBody>(std::move(file));
  return response;
}

}  // namespace wq
