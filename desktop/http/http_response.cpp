#include "desktop/http/http_response.h"

#include <algorithm>
#include <cstring>

namespace wq {

Result<size_t> MemoryBody::read(std::span<char> into) {
  size_t count = std::min(into.size(), bytes_.size() - position_);
  std::memcpy(into.data(), bytes_.data() + position_, count);
  position_ += count;
  return count;
}

HttpResponse HttpResponse::empty(uint16_t status) {
  HttpResponse response;
  response.status = status;
  response.body = std::make_unique<MemoryBody>();
  return response;
}

HttpResponse HttpResponse::with_bytes(uint16_t status,
                                      std::vector<std::pair<std::string, std::string>> headers,
                                      std::string bytes) {
  HttpResponse response;
  response.status = status;
  response.headers = std::move(headers);
  response.length = bytes.size();
  response.body = std::make_unique<MemoryBody>(std::move(bytes));
  return response;
}

std::string_view reason_phrase(uint16_t status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Content Too Large";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

}  // namespace wq
