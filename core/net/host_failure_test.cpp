#include "core/net/host_failure.h"

#include <gtest/gtest.h>

namespace wq {
namespace {

// The client's and the reader's words, each with the host where a user can
// look: never the method, the path, the query or a password.
TEST(FailureAtHost, PutsTheHostIntoTheClientsWords) {
  struct Case {
    std::string words;
    std::string url;
    std::string phrase;
  };
  const Case cases[] = {
      {"couldn't find the host", "https://files.example.org/models/encoder.int8.onnx?sig=secret",
       "couldn't find the host files.example.org"},
      {"couldn't connect", "http://127.0.0.1:8080/deno.zip", "couldn't connect to 127.0.0.1:8080"},
      {"the server answered 503 Service Unavailable", "https://github.com/yt/SHA2-256SUMS",
       "github.com answered 503 Service Unavailable"},
      {"the download stalled", "https://files.example.org/a", "the download from files.example.org stalled"},
      {"the connection closed", "https://files.example.org/a",
       "the connection to files.example.org closed before the end"},
      {"the connection broke", "https://files.example.org/a", "the connection to files.example.org broke"},
      {"no answer within 60 s", "https://files.example.org/a", "files.example.org gave no answer within 60 s"},
      {"https://files.example.org/a is larger than expected", "https://files.example.org/a?x=1",
       "files.example.org sent more than expected"},
      {"couldn't find the proxy", "https://files.example.org/a", "couldn't find the proxy"},
      {"SSL certificate problem: self-signed certificate", "https://user:password@files.example.org/a",
       "files.example.org: SSL certificate problem: self-signed certificate"},
      {"Could not resolve the name", "https://files.example.org#part", "files.example.org: could not resolve the name"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure_at_host(Error(c.words), c.url), c.phrase) << c.words;
}

}  // namespace
}  // namespace wq
