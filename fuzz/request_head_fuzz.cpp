// Fuzzes the request head reader and parser with arbitrary bytes, delivered
// in chunks of varying size under budgets small enough to cut lines, and
// checks what every parsed head must hold.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/base/utf8.h"
#include "core/base/white_space.h"
#include "desktop/http/request_check.h"
#include "desktop/http/request_head.h"
#include "fuzz/fuzz_require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace wq;
  if (size < 2) return 0;
  // The first byte picks the chunk size of the source, the second the budget.
  size_t chunk = data[0] == 0 ? SIZE_MAX : data[0] % 32 + 1;
  size_t budget = data[1] >= 128 ? HeadReader::kHeadBudget : data[1];
  std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  MemorySource source(bytes, chunk);
  HeadReader reader(source, budget);
  auto request = read_request_head(reader);

  // The same bytes in one piece read the same way.
  MemorySource whole_source(bytes);
  HeadReader whole_reader(whole_source, budget);
  auto whole = read_request_head(whole_reader);
  require(request.has_value() == whole.has_value());
  require(reader.budget_left() <= budget);
  if (!request) return 0;
  require(request->method == whole->method && request->target == whole->target &&
          request->headers == whole->headers);
  require(reader.budget_left() == whole_reader.budget_left());

  require(is_valid_utf8(request->method) && is_valid_utf8(request->target));
  require(!request->target.empty());
  require(split_on_white_space(request->method).size() <= 1);
  require(split_on_white_space(request->target).size() == 1);
  size_t header_bytes = 0;
  for (const auto& [name, value] : request->headers) {
    require(name.find(':') == std::string::npos);
    require(trim_white_space(name) == name && trim_white_space(value) == value);
    header_bytes += name.size() + value.size() + 1;
  }
  // A target missing from the line is filled in, so it consumed nothing.
  size_t target_bytes = request->target == "/" ? 0 : request->target.size();
  require(request->method.size() + target_bytes + header_bytes <= budget);

  (void)announced_body_length(*request);
  auto refusal = check_app_request(*request, "localhost:1");
  require(!refusal || *refusal == 403 || *refusal == 405);
  return 0;
}
