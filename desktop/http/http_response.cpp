/*
 * Builds answers with bodies held in memory, and hands those bytes out in pieces as they are read.
 */
#include "desktop/http/http_response.h"

#include <algorithm>
#include <cstring>

#include "core/net/http_status.h"

namespace wq {

Result<size_t> MemoryBody::read(std::span<char> into) {
  // Ten bytes read through an 8-byte buffer come as 8, then 2, then 0, which ends the body.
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
  // Taken before the bytes are moved into the body, as their size can't be relied on afterwards.
  response.length = bytes.size();
  response.body = std::make_unique<MemoryBody>(std::move(bytes));
  return response;
}

std::string_view reason_phrase(uint16_t status) {
  return standard_reason_phrase(status).value_or("");
}

}  // namespace wq
