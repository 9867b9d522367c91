#pragma once
// A body read from an open file, from the position it was left at.

#include "core/base/unique_fd.h"
#include "desktop/http/http_response.h"

namespace wq {

class FileBody : public BodyReader {
 public:
  explicit FileBody(UniqueFd file) : file_(std::move(file)) {}
  Result<size_t> read(std::span<char> into) override;
  int file_descriptor() const override { return file_.get(); }

 private:
  UniqueFd file_;
};

}  // namespace wq
