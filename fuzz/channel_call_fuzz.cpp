// Fuzzes the command channel's call path apart from its socket: the request
// head, the headers the checks rely on, the body length, the command name
// decoded from the address, the nesting count and the JSON arguments, which
// are also read as the text frame of a page's socket (a call or a listening
// notice, neither of which may throw); and the app server's asset lookup over
// the same target, against a small table of files. The first byte splits the
// input into the head and the arguments.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/base/utf8.h"
#include "desktop/app_server/app_assets.h"
#include "desktop/channel/call_arguments.h"
#include "desktop/channel/socket_call.h"
#include "desktop/http/request_head.h"
#include "fuzz/fuzz_require.h"

namespace {

const wq::AppAssets& assets() {
  // Brotli of "hi" and of "<p>" (two tiny files, sorted by path).
  static const unsigned char hi[] = {0x8f, 0x00, 0x80, 0x68, 0x69, 0x03};
  static const unsigned char page[] = {0x0f, 0x01, 0x80, 0x3c, 0x70, 0x3e, 0x03};
  static const wq::EmbeddedFile files[] = {{"a.txt", hi, 2, {}}, {"index.html", page, 3, {}}};
  static const wq::AppAssets table(
      files, std::make_shared<const wq::SharedContentSecurityPolicy>(wq::ContentSecurityPolicy{}));
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace wq;
  if (size < 1) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t split = bytes.size() * data[0] / 256;
  std::string_view head = bytes.substr(0, split), arguments = bytes.substr(split);

  auto request = parse_request_head(head);
  if (request) {
    bool repeated = false;
    auto host = single_header(*request, "Host", repeated);
    require(!(repeated && host));
    auto length = strict_body_length(*request);
    if (length) require(*length < 1'000'000'000'000'000'000ull);
    auto name = call_name_from_target(request->target);
    if (name) require(!name->empty() && is_valid_utf8(*name));
    auto asset = assets().resolve(request->target.substr(0, request->target.find_first_of("?#")));
    require(asset && (asset->bytes == "hi" || asset->bytes == "<p>"));
  }

  auto parsed = parse_call_arguments(arguments);
  if (parsed) {
    require(json_nesting_depth(arguments) <= kMaxArgumentDepth);
    // What was accepted survives a round trip as the same value.
    require(nlohmann::json::parse(parsed->dump()) == *parsed);
  }

  // The socket only hands on text that is UTF-8.
  if (is_valid_utf8(arguments)) {
    const WsMessage frame{WsOpcode::text, std::string(arguments)};
    const auto call = decode_socket_call(frame);
    const auto notice = decode_listening(frame);
    require(!(call && notice));
    if (call || notice) require(parsed && parsed->is_object());
  }
  return 0;
}
