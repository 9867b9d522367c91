#include "core/net/env_base_url.h"

#include <gtest/gtest.h>

#include "core/testing/scoped_env.h"

namespace wq {
namespace {

TEST(EnvBaseUrl, TrimsSpaceAndEveryTrailingSlash) {
  struct Case {
    std::optional<std::string> value;
    std::optional<std::string> base;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" \t\n", std::nullopt},
      {"  ///  ", std::nullopt},
      {"  http://127.0.0.1:8080//  ", "http://127.0.0.1:8080"},
      {"\u00A0https://files.example/a/\u3000", "https://files.example/a"},  // Unicode white space
      {"https://x/ /", "https://x/ "},   // slashes go one by one, white space only at the ends
      {"ftp://x", "ftp://x"},            // the form is the caller's to judge
      {"https://x/\xFF", std::nullopt},  // not UTF-8
  };
  for (const Case& c : cases) {
    testing::ScopedEnv env("WRENQUILL_TEST_BASE_URL", c.value);
    EXPECT_EQ(env_base_url("WRENQUILL_TEST_BASE_URL"), c.base) << c.value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace wq
