/*
 * Runs check_app_request over a table of methods and header lists against one expected host, where
 * an empty refusal means the request may be served.
 */
#include "desktop/http/request_check.h"

#include <gtest/gtest.h>

namespace wq {
namespace {

TEST(RequestCheckTest, MethodFirstThenExactHost) {
  using HeaderList = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string method;
    HeaderList headers;
    std::optional<uint16_t> refusal;
  } cases[] = {
      {"GET", {{"Host", "127.0.0.1:5"}}, std::nullopt},
      {"HEAD", {{"hOsT", "127.0.0.1:5"}}, std::nullopt},
      {"GET", {{"Host", "localhost:5"}, {"Host", "127.0.0.1:5"}}, std::nullopt},
      {"GET", {{"Host", "127.0.0.1:5"}, {"Host", "other"}}, std::nullopt},
      {"GET", {}, 403},
      {"GET", {{"Host", "127.0.0.1:50"}}, 403},
      {"GET", {{"Host", "127.0.0.1"}}, 403},
      {"GET", {{"X-Host", "127.0.0.1:5"}}, 403},
      {"get", {{"Host", "127.0.0.1:5"}}, 405},
      {"POST", {}, 405},  // the method is checked before the Host
      {"", {{"Host", "127.0.0.1:5"}}, 405},
      {"OPTIONS", {{"Host", "127.0.0.1:5"}}, 405},
  };
  for (const auto& c : cases) {
    HttpRequest request{c.method, "/", c.headers};
    EXPECT_EQ(check_app_request(request, "127.0.0.1:5"), c.refusal) << c.method;
  }
}

}  // namespace
}  // namespace wq
