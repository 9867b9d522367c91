#include "desktop/media_server/file_response.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <string>

#include "core/base/file_facts.h"
#include "core/library_files/media_types.h"
#include "desktop/http/byte_range.h"
#include "desktop/http/file_body.h"

namespace wq {
namespace {

void append_number(std::string& into, uint64_t number) {
  char digits[24];
  into.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

}  // namespace

HttpResponse serve_file(const std::filesystem::path& path, const HttpRequest& request) {
  // A device in the file's place is never opened: opening one can act on
  // it. The open itself then refuses what is not a plain file of its own:
  // no links (O_NOFOLLOW), no waiting on a FIFO put there since the look
  // (non-blocking has no effect on a plain file), no terminal made the
  // program's own; the type is read again from the open file, so nothing
  // renamed in between slips past the look at the path.
  auto facts = own_file_facts(path);
  if (!facts || !facts->is_regular) return HttpResponse::empty(404);
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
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
      std::string content_range = "bytes */";
      append_number(content_range, length);
      refused.headers.emplace_back("Content-Range", std::move(content_range));
      return refused;
    }
    range = *satisfiable;
    status = 206;
  }

  HttpResponse response;
  response.status = status;
  response.length = length == 0 ? 0 : range.last - range.first + 1;
  response.headers.reserve(4);
  response.headers.emplace_back("Content-Type",
                                std::string(mime_for_path(path).value_or("application/octet-stream")));
  response.headers.emplace_back("Accept-Ranges", "bytes");
  response.headers.emplace_back("Cache-Control", "no-store");
  if (status == 206) {
    std::string content_range = "bytes ";
    append_number(content_range, range.first);
    content_range += '-';
    append_number(content_range, range.last);
    content_range += '/';
    append_number(content_range, length);
    response.headers.emplace_back("Content-Range", std::move(content_range));
  }
  response.body = std::make_unique<FileBody>(std::move(file), range.first);
  return response;
}

}  // namespace wq
