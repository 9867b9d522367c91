#include "desktop/config/avatar_origin.h"

#include <gtest/gtest.h>

namespace wq {
namespace {

TEST(HttpOriginTest, KeepsSchemeHostAndOnlyAnUnusualPort) {
  struct Case {
    const char* url;
    const char* origin;  // nullptr: no origin
  } cases[] = {
      {"https://cdn.example.com/avatars/x?y=1#z", "https://cdn.example.com"},
      {"http://example.com:80/a", "http://example.com"},
      {"https://example.com:443", "https://example.com"},
      {"https://example.com:8443/p", "https://example.com:8443"},
      {"http://example.com:443", "http://example.com:443"},
      {"HTTPS://Example.COM/Pics", "https://example.com"},
      {"https://user:secret@pics.example.org/", "https://pics.example.org"},
      {"http://127.0.0.1:9000", "http://127.0.0.1:9000"},
      {"http://[::1]:8080/x", "http://[::1]:8080"},
      {"https://bücher.example/", "https://xn--bcher-kva.example"},
      {"https:example.com", "https://example.com"},
      {"ftp://example.com", nullptr},
      {"file:///home/ann/pics", nullptr},
      {"not a url", nullptr},
      {"https://", nullptr},
      {"https://exa mple.com", nullptr},
      {"https://example.com:99999", nullptr},
      {"https://example.com:12a", nullptr},
      {"https://%C0%AE.example/", nullptr},     // an overlong form of "."
      {"https://%ED%A0%80.example/", nullptr},  // a surrogate half
      {"https://b%C3%BCcher.example/", "https://xn--bcher-kva.example"},
  };
  for (const auto& c : cases) {
    auto origin = http_origin(c.url);
    if (c.origin == nullptr) {
      EXPECT_FALSE(origin) << c.url << " gave " << origin.value_or("");
    } else {
      EXPECT_EQ(origin.value_or("<none>"), c.origin) << c.url;
    }
  }
}

}  // namespace
}  // namespace wq
