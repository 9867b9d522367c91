#pragma once
// A body read from an open file, from a given offset on. The offset lives
// here rather than in the file's position: the kernel moves it on as it
// sends, and no call is spent positioning the file first.

#include <sys/types.h>

#include <cstdint>

#include "core/base/unique_fd.h"
#include "desktop/http/http_response.h"

namespace wq {

class FileBody : public BodyReader {
 public:
  FileBody(UniqueFd file, uint64_t start) : file_(std::move(file)), offset_(static_cast<off_t>(start)) {}
  Result<size_t> read(std::span<char> into) override;
  int file_descriptor() const override { return file_.get(); }
  off_t* file_offset() override { return &offset_; }

 private:
  UniqueFd file_;
  off_t offset_;
};

}  // namespace wq
