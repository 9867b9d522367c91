/*
 * Runs the update against a local release host and a temporary bin folder, with small shell
 * scripts standing in for the program so that its version can really be asked for. The tests cover
 * a first install followed by a matching copy, failures on the network, and a download that
 * differs from its listed digest. Events are recorded by the fixture, which lets a test check the
 * reported steps as well as the answer and the files left in bin.
 */
#include "core/setup/ytdlp_update.h"

#include <gtest/gtest.h>

#include "core/setup/download_verified.h"
#include "core/setup/testing/release_host.h"
#include "core/store/paths.h"
#include "core/testing/recording_events.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

using testing::ReleaseHost;

// Each test gets its own folder, agent and event record; only the signing key is shared.
class YtDlpUpdateTest : public ::testing::Test {
 protected:
  // The key is made once for the suite and handed to every host, so the tests don't each pay for
  // making one.
  static void SetUpTestSuite() { key_ = new testing::SigningKey(); }
  static void TearDownTestSuite() { delete key_; }

  Result<std::string> update(const SetupSources& sources) {
    return update_ytdlp_files(agent, sources, bin_dir(root.path()), events);
  }
  // The step texts in order, with repeats in a row folded into one: a download reports after every
  // read, so the number of its events depends on how the bytes arrive.
  std::vector<std::string> steps() const {
    std::vector<std::string> out;
    for (const auto& event : events.events())
      if (event.name == "yt-dlp-progress" && (out.empty() || out.back() != event.payload["step"]))
        out.push_back(event.payload["step"]);
    return out;
  }

  static testing::SigningKey* key_;
  testing::TempDir root;
  HttpAgent agent;
  testing::RecordingEvents events;
};
testing::SigningKey* YtDlpUpdateTest::key_ = nullptr;

TEST_F(YtDlpUpdateTest, InstallsTheSignedReleaseThenFindsItUpToDate) {
  ReleaseHost host(*key_);
  // A script that prints a fixed version whatever its arguments, so the answer's text can be
  // compared exactly.
  host.ytdlp = "#!/bin/sh\necho 2026.12.01\n";
  host.serve_all();
  auto updated = update(host.sources());
  ASSERT_TRUE(updated) << updated.error().text();
  EXPECT_EQ(*updated, "Updated yt-dlp to 2026.12.01 \u00b7 signature and SHA\u2011256 checked");
  EXPECT_EQ(steps(), (std::vector<std::string>{"Checking yt-dlp's release signature", "Downloading yt-dlp",
                                               "yt-dlp matches its signed SHA\u2011256 \u00b7 installing"}));
  // With one file in the run its count must equal the run's, and the total stays null because no
  // size is given.
  for (const auto& event : events.events()) {
    EXPECT_EQ(event.payload["done"], event.payload["file_done"]);
    EXPECT_EQ(event.payload["total"], nullptr);
  }

  // The second run finds the digest equal and stops after its first report, hence exactly one more
  // event.
  const std::size_t sent = events.events().size();
  auto again = update(host.sources());
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(*again, "yt-dlp 2026.12.01 is up to date \u00b7 signature and SHA\u2011256 checked");
  EXPECT_EQ(events.events().size(), sent + 1);
  // One request over both runs: the second fetched the list and signature but not the program.
  EXPECT_EQ(host.requests_for("/yt/yt-dlp_linux"), 1u);
}

// A release host that can't be reached, or that lost a file, is one
// sentence naming the host, as setup says it: never the method and the path.
TEST_F(YtDlpUpdateTest, ANetworkFailureIsOneSentenceNamingTheHost) {
  ReleaseHost host(*key_);
  struct Case {
    const char* what;
    std::string folder;
    std::string cause;
  };
  // Port 1 is privileged and served by nothing here; a port a server of the
  // test's let go of can be taken meanwhile by any other program's server.
  const std::string closed = "127.0.0.1:1";
  const std::string closed_folder = "http://" + closed + "/yt";
  // Only the list's path is routed here, as the update must stop at that first missing file.
  host.server.route("/lost/SHA2-256SUMS", testing::FixtureResponse::text("", 404));
  const Case cases[] = {
      {"host gone", closed_folder, "couldn't connect to " + closed},
      {"checksum list lost", host.server.url("/lost"), host.server.authority() + " answered 404 Not Found"},
  };
  // Just the folder changes between cases; the rest of the sources stay valid, so the failure can
  // only come from reaching the list.
  for (const Case& c : cases) {
    SetupSources sources = host.sources();
    sources.ytdlp_folder = c.folder;
    auto failed = update(sources);
    ASSERT_FALSE(failed) << c.what;
    EXPECT_EQ(failed.error().text(),
              "Couldn't update the video downloader (" + c.cause + "). Check the connection and try again.")
        << c.what;
    EXPECT_FALSE(std::filesystem::exists(bin_dir(root.path()) / "yt-dlp")) << c.what;
  }
}

TEST_F(YtDlpUpdateTest, ADamagedDownloadLeavesTheCopyAlone) {
  ReleaseHost host(*key_);
  testing::write_file(bin_dir(root.path()) / "yt-dlp", "#!/bin/sh\necho\n", true);
  // The host serves altered bytes in place of host.ytdlp, so the download can't match its digest.
  host.ytdlp_served = testing::flipped(host.ytdlp, 5);
  host.serve_all();
  auto damaged = update(host.sources());
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().text(), kDamagedDownloadMessage);
  // The old copy must be unchanged byte for byte, and the partial file gone.
  EXPECT_EQ(testing::read_file(bin_dir(root.path()) / "yt-dlp"), "#!/bin/sh\necho\n");
  EXPECT_FALSE(std::filesystem::exists(bin_dir(root.path()) / "yt-dlp.part"));

  // A copy that prints only a line end reports an empty version.
  host.ytdlp = "#!/bin/sh\necho\n";
  // Now the listed program equals the script already in bin, so this run downloads nothing and
  // asks that script for its version.
  host.ytdlp_served.reset();
  host.serve_all();
  EXPECT_EQ(update(host.sources()).value(),
            "yt-dlp  is up to date \u00b7 signature and SHA\u2011256 checked");

  SetupSources unsigned_sources = host.sources();
  unsigned_sources.ytdlp_release_key.clear();
  EXPECT_FALSE(update(unsigned_sources));
}

}  // namespace
}  // namespace wq
