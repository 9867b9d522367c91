// The program, for the setup page's end-to-end test only: the same program
// with one difference, its download table, which points at a release host on
// the loopback address. This file's `default_setup_sources` is linked in
// place of the pinned table, so the program itself has no way to swap its
// table at run time. Built with the tests; never installed, never what a user
// runs.
//
// The table's digests, sizes and release key were baked in when the release
// files were written at build time (setup_release_files). Only the port of
// the host, which the test's fixture server learns when it starts, comes from
// the environment: WRENQUILL_TEST_RELEASE_PORT. Without a valid port the
// program does not start.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/base/decimal.h"
#include "core/setup/setup_sources.h"
#include "core/setup/testing/release_table.h"
#include "desktop/startup/run_app.h"
#include "loopback_release_facts.h"

namespace {

std::optional<std::int64_t> release_port() {
  const char* text = std::getenv("WRENQUILL_TEST_RELEASE_PORT");
  const auto port = text ? wq::parse_int64(text) : std::nullopt;
  if (!port || *port <= 0 || *port > 65535) return std::nullopt;
  return port;
}

}  // namespace

namespace wq {

SetupSources default_setup_sources() {
  return testing::release_table("http://127.0.0.1:" + std::to_string(release_port().value_or(0)),
                                baked_release_facts());
}

}  // namespace wq

int main(int argc, char** argv) {
  if (!release_port()) {
    std::fprintf(stderr, "WRENQUILL_TEST_RELEASE_PORT must name the loopback release host's port\n");
    return 2;
  }
  wq::run_app(argc, argv);
}
