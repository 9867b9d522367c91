/*
 * Runs the tool setup against a local release host and a temporary library root, and judges it by
 * the files left behind, the error text, the emitted events and the requests the host saw. Most
 * tests go through the fixture's `install`, which calls `install_tools` on the test's own thread;
 * the last one starts the setup on its own thread, and one test calls `download_verified`
 * directly. The table-driven tests swap in a fresh root for each case, while recorded events and
 * the wake count keep growing for the whole test. Comparisons therefore start from a count taken
 * beforehand wherever a test installs more than once and looks at events.
 */
#include "core/setup/tool_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "core/setup/digest.h"
#include "core/setup/download_verified.h"
#include "core/setup/release_signature.h"
#include "core/setup/setup_status.h"
#include "core/setup/testing/archives.h"
#include "core/setup/testing/release_host.h"
#include "core/setup/testing/signing_key.h"
#include "core/testing/fixture_http_server.h"
#include "core/testing/recording_events.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

using testing::ArchiveEntry;
using testing::ArchiveFormat;
using testing::FixtureResponse;

using testing::digest_of;
using testing::flipped;
using testing::read_archive;
using testing::ReleaseHost;

// Googletest builds a new fixture object for each test, so the root, the agent, the recorded
// events and the wake count start afresh every time. The two signing keys are the exception: they
// are static and shared by the whole suite.
class ToolInstall : public ::testing::Test {
 protected:
  // Both keys are made once, before the first test. `key_` is the one handed to each ReleaseHost;
  // `stranger_` serves to sign a checksum list that setup must refuse.
  static void SetUpTestSuite() {
    key_ = new testing::SigningKey();
    stranger_ = new testing::SigningKey("Someone Else <else@example.invalid>");
  }
  static void TearDownTestSuite() {
    delete key_;
    delete stranger_;
  }

  // Nothing is found on PATH, so setup installs every tool.
  void SetUp() override { empty_path_.emplace("PATH", (scratch_ / "empty").string()); }

  // `cancel` is taken by reference so that an `on_emit` handler can set it in the middle of the
  // run. The setup and the reporter are locals that the installer refers to, which holds because
  // `install_tools` returns only when the run is over.
  Result<void> install(const SetupSources& sources, std::atomic<bool>& cancel) {
    ToolSetup setup{root_->path(), sources, &agent_, [this] { ++wakes_; }};
    ProgressReporter reporter(events_, "setup-progress");
    return install_tools(setup, reporter, cancel);
  }
  // For runs that nobody cancels: the flag lives for this one call and stays false.
  Result<void> install(const SetupSources& sources) {
    std::atomic<bool> cancel{false};
    return install(sources, cancel);
  }

  // Every file under the root, relative, folders with a trailing "/".
  std::set<std::string> files_under_root() const {
    std::set<std::string> out;
    // The walk also visits names that begin with a dot, so a staging folder such as
    // "models/.{id}.partial" shows up in the set and can't be missed by a comparison.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_->path())) {
      auto name = std::filesystem::relative(entry.path(), root_->path()).string();
      out.insert(entry.is_directory() ? name + "/" : name);
    }
    return out;
  }

  // Neighbouring events of the same item collapse into one entry: yt-dlp, yt-dlp, ffmpeg gives two
  // entries. An item that reported again after another one had begun would be listed twice, so the
  // result shows the order and also that items don't interleave. It covers all runs of the test,
  // not just the latest.
  std::vector<std::string> items_in_order() const {
    std::vector<std::string> items;
    for (const auto& event : events_.events())
      if (event.name == "setup-progress" && (items.empty() || items.back() != event.payload["item"]))
        items.push_back(event.payload["item"]);
    return items;
  }

  static testing::SigningKey* key_;
  static testing::SigningKey* stranger_;
  testing::TempDir scratch_;
  // Held by pointer so that a loop over cases can replace it with an empty root; otherwise tools
  // installed by one case would be found by the next and never fetched.
  std::unique_ptr<testing::TempDir> root_ = std::make_unique<testing::TempDir>();
  std::optional<testing::ScopedEnv> empty_path_;
  HttpAgent agent_;
  testing::RecordingEvents events_;
  // Goes up once for each run that gets past the model step, whether or not the items before it
  // succeeded. A run cancelled earlier returns before the wake and adds nothing.
  int wakes_ = 0;
};
testing::SigningKey* ToolInstall::key_ = nullptr;
testing::SigningKey* ToolInstall::stranger_ = nullptr;

// The complete contents of the root after a full install. Tests compare it as a whole, so a
// forgotten ".download" or ".new" file fails them as surely as a missing tool. The model folder
// ends in "/", which lets a prefix match drop the folder and its five files together.
const std::set<std::string> kInstalled = {
    "bin/",
    "bin/yt-dlp",
    "bin/ffmpeg",
    "bin/deno",
    "models/",
    "models/parakeet-tdt-0.6b-v3-int8wo/",
    "models/parakeet-tdt-0.6b-v3-int8wo/.checked-sha256",
    "models/parakeet-tdt-0.6b-v3-int8wo/decoder.int8.onnx",
    "models/parakeet-tdt-0.6b-v3-int8wo/encoder.int8.onnx",
    "models/parakeet-tdt-0.6b-v3-int8wo/joiner.int8.onnx",
    "models/parakeet-tdt-0.6b-v3-int8wo/tokens.txt",
};

TEST_F(ToolInstall, InstallsEverythingOnceAndTheStatusSaysSo) {
  ReleaseHost host(*key_);
  const auto sources = host.sources();
  WorkMarks marks;
  // With an empty root and nothing on PATH, yt-dlp must be reported missing; this gives the later
  // "true" its meaning.
  EXPECT_EQ(setup_status_json(setup_status(root_->path(), sources, marks))["yt_dlp"], false);

  auto done = install(sources);
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_EQ(files_under_root(), kInstalled);
  for (const char* tool : {"yt-dlp", "ffmpeg", "deno"}) {
    struct stat info {};
    ASSERT_EQ(::stat((*root_ / "bin" / tool).c_str(), &info), 0);
    // The mask strips the file type bits that `st_mode` also carries, leaving the permissions to
    // compare with 0755.
    EXPECT_EQ(info.st_mode & 0777, 0755u) << tool;
  }
  EXPECT_EQ(testing::read_file(*root_ / "bin/yt-dlp"), host.ytdlp);
  EXPECT_EQ(testing::read_file(*root_ / "bin/deno"), std::string(testing::kReleaseDeno));
  // Follows the order of the steps in the installer's `run`; moving a step there means changing
  // this list.
  EXPECT_EQ(items_in_order(), (std::vector<std::string>{"yt-dlp", "ffmpeg", "model", "deno"}));
  EXPECT_EQ(wakes_, 1);

  const auto status = setup_status_json(setup_status(root_->path(), sources, marks));
  for (const char* key : {"yt_dlp", "yt_dlp_managed", "ffmpeg", "ffmpeg_managed", "model", "model_managed",
                          "js_runtime", "js_runtime_managed", "can_install_tools"})
    EXPECT_EQ(status[key], true) << key;
  EXPECT_EQ(status["model_bytes"], sources.model.total_size());
  EXPECT_EQ(status["running"], false);

  // A second run finds everything and downloads nothing.
  const auto requests = host.server.requests().size();
  // Baselines for the second run, which must add neither a request nor a progress event.
  const auto events = events_.events().size();
  ASSERT_TRUE(install(sources));
  EXPECT_EQ(host.server.requests().size(), requests);
  EXPECT_EQ(events_.events().size(), events);
  // The wake isn't tied to a download: `run` calls it after the model step even when the model was
  // already there, so the second run makes it two.
  EXPECT_EQ(wakes_, 2);
}

TEST_F(ToolInstall, DamageIsThrownAwayAndNothingReachesItsPlace) {
  // `damage` may change what the host serves, the pins in the sources, or both. A name in `absent`
  // works as a prefix further down, so a folder name stands for everything in it.
  struct Case {
    const char* what;
    std::function<void(ReleaseHost&, SetupSources&)> damage;
    std::string error;             // empty: the run succeeds
    std::set<std::string> absent;  // final names that must not exist
  };
  // Compared without any "Couldn't install" in front, because `failure_sentence` passes the
  // signature check's own sentence through as it is.
  const std::string unchecked = std::string(kYtDlpUncheckedMessage);
  // Repeats the wording `failure_sentence` uses for a damaged download; the two must change
  // together.
  const auto damaged = [](const std::string& what) {
    return "The download of " + what +
           " was damaged or changed on the way, so Wrenquill threw it away. Try again.";
  };
  const Case cases[] = {
      {"flipped byte in yt-dlp",
       [](ReleaseHost& h, SetupSources&) { h.ytdlp_served = flipped(h.ytdlp, 3); },
       damaged("the video downloader"),
       {"bin/yt-dlp"}},
      {"tampered checksum list",
       [](ReleaseHost& h, SetupSources&) {
         // The signature is made over the intact list, and then the first byte of the served list
         // is flipped. The signature itself is good but no longer covers what was served.
         const std::string list = digest_of(h.ytdlp) + "  yt-dlp_linux\n";
         h.signature_override = key_->sign(list);
         h.sums_override = flipped(list, 0);
       },
       unchecked,
       {"bin/yt-dlp"}},
      {"armoured signature",
       [](ReleaseHost& h, SetupSources&) {
         // List and key are both right here; the form of the signature is the one thing that
         // differs. The expected text is just the beginning of the sentence, since what follows
         // the colon comes from the signature reader.
         const std::string list = digest_of(h.ytdlp) + "  yt-dlp_linux\n";
         h.sums_override = list;
         h.signature_override = key_->sign(list, true);
       },
       "Couldn't install the video downloader: read yt-dlp's checksum signature: ",
       {"bin/yt-dlp"}},
      {"signed by another key",
       [](ReleaseHost& h, SetupSources&) {
         // The list carries the true digest of the served yt-dlp, so a digest check alone would
         // pass. The signer is what must make setup refuse it.
         const std::string list = digest_of(h.ytdlp) + "  yt-dlp_linux\n";
         h.sums_override = list;
         h.signature_override = stranger_->sign(list);
       },
       unchecked,
       {"bin/yt-dlp"}},
      {"FFmpeg archive one byte short",
       [](ReleaseHost& h, SetupSources&) {
         // `ffmpeg_archive` keeps its full length and only the served copy is cut, which lets the
         // check on standard error below work out the expected byte count.
         h.ffmpeg_served = h.ffmpeg_archive.substr(0, h.ffmpeg_archive.size() - 1);
       },
       damaged("the video reader"),
       {"bin/ffmpeg"}},
      {"FFmpeg archive without the executable",
       [](ReleaseHost& h, SetupSources& s) {
         testing::TempDir scratch;
         testing::write_archive(scratch / "a", ArchiveFormat::tar_xz, {{"ffmpeg-n9/bin/ffprobe", "probe"}});
         h.ffmpeg_archive = read_archive(scratch / "a");
         // The pins are moved to the new archive so that the download passes its checks and the
         // failure comes from unpacking. With the old pins this case would end as a damaged
         // download instead.
         s.ffmpeg.sha256 = digest_of(h.ffmpeg_archive);
         s.ffmpeg.size = h.ffmpeg_archive.size();
       },
       "Couldn't install the video reader: ffmpeg wasn't where expected in its download.",
       {"bin/ffmpeg"}},
      {"FFmpeg archive with a climbing name and a link",
       [](ReleaseHost& h, SetupSources& s) {
         testing::TempDir scratch;
         // One entry has a name that climbs out of the folder, the other ends in bin/ffmpeg but is
         // a symbolic link to a program outside the archive. Neither may be taken for the
         // executable, so the outcome is the same as for an archive without one.
         testing::write_archive(
             scratch / "a", ArchiveFormat::tar_xz,
             {{"../../bin/ffmpeg", "evil"}, {"x/bin/ffmpeg", "/bin/sh", ArchiveEntry::Kind::symlink}});
         h.ffmpeg_archive = read_archive(scratch / "a");
         s.ffmpeg.sha256 = digest_of(h.ffmpeg_archive);
         s.ffmpeg.size = h.ffmpeg_archive.size();
       },
       "Couldn't install the video reader: ffmpeg wasn't where expected in its download.",
       {"bin/ffmpeg"}},
      {"flipped byte in a model file",
       [](ReleaseHost& h, SetupSources&) { h.model_files[1].second = flipped(h.model_files[1].second); },
       damaged("the speech model"),
       {"models/parakeet-tdt-0.6b-v3-int8wo/"}},
      {"flipped byte in Deno (optional: the rest is installed, and the run says so)",
       [](ReleaseHost& h, SetupSources&) { h.deno_archive = flipped(h.deno_archive, 10); },
       damaged("the YouTube helper"),
       {"bin/deno"}},
  };
  for (const auto& c : cases) {
    root_ = std::make_unique<testing::TempDir>();
    ReleaseHost host(*key_);
    // Taken before the damage, so the pins still describe the undamaged bytes unless a case
    // rewrites them itself.
    auto sources = host.sources();
    c.damage(host, sources);
    // Has to follow `damage`: the host is asked to serve its content again so that the altered
    // bytes are the ones sent out.
    host.serve_all();
    ::testing::internal::CaptureStderr();
    auto done = install(sources);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Deno's failure is reported twice, as a sentence of the run's error and as a line on standard
    // error with the plain message, so this branch checks both. FFmpeg being in place shows that
    // the helper's failure cost nothing else.
    if (c.error.starts_with("The download of the YouTube helper")) {
      ASSERT_FALSE(done) << c.what;
      EXPECT_EQ(done.error().text(), c.error);
      EXPECT_NE(err.find("Deno wasn't installed: " + std::string(kDamagedDownloadMessage)), std::string::npos)
          << err;
      EXPECT_TRUE(files_under_root().contains("bin/ffmpeg"));
    } else {
      ASSERT_FALSE(done) << c.what;
      // Compares just as many characters as the case gives, because the armoured signature case
      // lists only the start of its sentence.
      EXPECT_EQ(done.error().text().substr(0, c.error.size()), c.error)
          << c.what << ": " << done.error().text();
    }
    const auto left = files_under_root();
    for (const auto& name : c.absent) EXPECT_FALSE(left.contains(name)) << c.what << ": " << name;
    // The damage of one item doesn't keep the others from being installed.
    for (const auto& name : kInstalled) {
      // Tells which installed names the case is allowed to lose. "bin/yt-dlp" excuses that one
      // file, while the model folder's name excuses the folder and its five files; "models/"
      // itself must still be there.
      const bool damaged_item = std::any_of(c.absent.begin(), c.absent.end(),
                                            [&](const auto& gone) { return name.starts_with(gone); });
      if (!damaged_item) {
        EXPECT_TRUE(left.contains(name)) << c.what << ": " << name;
      }
    }
    for (const auto& name : left) {
      // A staging folder for the model may remain, as its name ends in ".partial/" and matches
      // none of these endings. An unfinished file inside it would match and fail the test.
      const bool temporary = name.ends_with(".part") || name.ends_with(".new") || name.ends_with(".download");
      EXPECT_FALSE(temporary) << c.what << ": " << name;
      EXPECT_TRUE(name.starts_with("bin/") || name.starts_with("models/")) << c.what << ": " << name;
    }
    if (std::string(c.what) == "FFmpeg archive one byte short") {
      // The length found is reported on standard error, since the sentence shown to the user says
      // only that the download was damaged. For a 1000-byte archive the line would contain "got
      // 999 bytes".
      EXPECT_NE(err.find("got " + std::to_string(host.ffmpeg_archive.size() - 1) + " bytes"),
                std::string::npos)
          << err;
    }
  }
}

// Every missing item is tried whichever download fails: the run fails with
// one sentence for the item whose download failed, naming the host and the
// client's words (never the method, the path or a query), and every other
// item is in place.
TEST_F(ToolInstall, EachDownloadFailingInTurnLeavesTheOthersInstalled) {
  // yt-dlp appears three times because its install needs the checksum list, the signature and the
  // program; losing any one of them must read as the same failure of the same item.
  struct Case {
    const char* path;  // the one file the host refuses
    std::string what;  // how the sentence names its item
    std::string missing;
  };
  // A named string rather than a temporary, because the table stores a bare pointer into it.
  const std::string model_file = "/models/parakeet-tdt-0.6b-v3-int8wo/joiner.int8.onnx";
  const Case cases[] = {
      {"/yt/SHA2-256SUMS", "the video downloader", "bin/yt-dlp"},
      {"/yt/SHA2-256SUMS.sig", "the video downloader", "bin/yt-dlp"},
      {"/yt/yt-dlp_linux", "the video downloader", "bin/yt-dlp"},
      {"/ffmpeg.tar.xz", "the video reader", "bin/ffmpeg"},
      {model_file.c_str(), "the speech model", "models/parakeet-tdt-0.6b-v3-int8wo/"},
      {"/deno.zip", "the YouTube helper", "bin/deno"},
  };
  for (const auto& c : cases) {
    root_ = std::make_unique<testing::TempDir>();
    ReleaseHost host(*key_);
    // Replaces the one route after the host has set up its usual answers, so everything else is
    // still served as normal.
    host.server.route(c.path, FixtureResponse::text("", 404));
    ::testing::internal::CaptureStderr();
    auto done = install(host.sources());
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(done) << c.path;
    EXPECT_FALSE(done.error().is_canceled()) << c.path;
    const std::string host_name = host.server.authority();
    EXPECT_EQ(done.error().text(), "Couldn't download " + c.what + " (" + host_name +
                                       " answered 404 Not Found). Check the connection and try again.")
        << c.path;
    auto expected = kInstalled;
    // Removes by prefix: "bin/deno" takes out one name, the model folder's name takes out six.
    std::erase_if(expected, [&](const std::string& name) { return name.starts_with(c.missing); });
    // A model download that fails leaves its staging folder behind, unlike the single tools, which
    // leave nothing.
    if (c.missing.starts_with("models/")) expected.insert("models/.parakeet-tdt-0.6b-v3-int8wo.partial/");
    auto left = files_under_root();
    // A model cut short keeps the files it finished for the next run.
    std::erase_if(left, [](const std::string& name) {
      return name.starts_with("models/.parakeet-tdt-0.6b-v3-int8wo.partial/") &&
             name != "models/.parakeet-tdt-0.6b-v3-int8wo.partial/";
    });
    EXPECT_EQ(left, expected) << c.path;
    // Every item was asked for, the ones after the failed one too.
    for (const char* path : {"/yt/SHA2-256SUMS", "/ffmpeg.tar.xz", "/deno.zip",
                             "/models/parakeet-tdt-0.6b-v3-int8wo/encoder.int8.onnx"})
      EXPECT_EQ(host.requests_for(path), 1u) << c.path << ": " << path;
  }
}

// With no host to reach, every item is still tried, and each failure is its
// own sentence, on its own line, in the order of the items, naming the host
// that couldn't be reached.
TEST_F(ToolInstall, OfflineEveryItemFailsWithItsOwnSentence) {
  // Port 1 is privileged and served by nothing here; a port a server of the
  // test's let go of can be taken meanwhile by any other program's server.
  const std::string closed = "127.0.0.1:1";
  const std::string closed_base = "http://" + closed;
  ReleaseHost host(*key_);
  auto sources = host.sources();
  const auto moved = [&](const std::string& url) {
    return closed_base + url.substr(host.server.url("").size());
  };
  sources.ytdlp_folder = moved(sources.ytdlp_folder);
  // The added query must not turn up in the error; the comparison of the whole text below would
  // fail if it did.
  sources.ffmpeg.url = moved(sources.ffmpeg.url) + "?token=secret";
  sources.deno.url = moved(sources.deno.url);
  // A name that never resolves (".invalid" is reserved for that).
  sources.model_url = "http://files.invalid/models";
  ::testing::internal::CaptureStderr();
  auto done = install(sources);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(done);
  const std::string check = ". Check the connection and try again.";
  EXPECT_EQ(done.error().text(),
            "Couldn't download the video downloader (couldn't connect to " + closed + ")" + check +
                "\nCouldn't download the video reader (couldn't connect to " + closed + ")" + check +
                "\nCouldn't download the speech model (couldn't find the host "
                "files.invalid)" +
                check + "\nCouldn't download the YouTube helper (couldn't connect to " + closed + ")" +
                check);
  // Proves that each address was really moved away from the running host, so the failures above
  // are connection failures and not answers.
  EXPECT_EQ(host.server.requests().size(), 0u);
  EXPECT_NE(err.find("Deno wasn't installed: couldn't connect to " + closed), std::string::npos) << err;
  // The folders are made before the first byte arrives, so they exist even though no download
  // began. No file may be among them.
  EXPECT_EQ(files_under_root(),
            (std::set<std::string>{"bin/", "models/", "models/.parakeet-tdt-0.6b-v3-int8wo.partial/"}));
  // The workers are woken all the same: a model may have been put in place meanwhile.
  EXPECT_EQ(wakes_, 1);
}

// Deno's pin is its digest alone: the download is measured against the
// length the answer declares, or against nothing when it declares none, and
// is installed only when its digest matches.
TEST_F(ToolInstall, ADigestOnlyPinIsMeasuredByTheAnswerAndCheckedByItsDigest) {
  struct Case {
    const char* what;
    bool declare_length;
  };
  for (const Case& c : {Case{"length declared", true}, Case{"no length declared", false}}) {
    root_ = std::make_unique<testing::TempDir>();
    ReleaseHost host(*key_);
    auto sources = host.sources();
    // Guards the premise of the test: with a size pinned, the declared length would never be used
    // as the total.
    ASSERT_FALSE(sources.deno.size.has_value());
    auto response = FixtureResponse::text(host.deno_archive);
    response.omit_length = !c.declare_length;
    host.server.route("/deno.zip", response);
    // The events of the first case are still recorded when the second one starts, so the search
    // begins at this index.
    const auto before = events_.events().size();
    auto done = install(sources);
    ASSERT_TRUE(done) << c.what << ": " << done.error().text();
    EXPECT_EQ(testing::read_file(*root_ / "bin/deno"), std::string(testing::kReleaseDeno)) << c.what;
    std::vector<nlohmann::json> deno;
    const auto events = events_.events();
    for (std::size_t i = before; i < events.size(); ++i)
      if (events[i].payload["item"] == "deno") deno.push_back(events[i].payload);
    // The lines below index the last two events, which needs at least two.
    ASSERT_GE(deno.size(), 2u) << c.what;
    // An unknown total is sent as null, not as zero, so a listener can tell "no length" from
    // "empty".
    const nlohmann::json expected_total =
        c.declare_length ? nlohmann::json(host.deno_archive.size()) : nlohmann::json(nullptr);
    // The unpacking report comes once, after the last downloading report, so the last but one
    // event is the end of the download. By then the declared length, if there was one, has been
    // taken over as the total.
    const auto& downloading = deno[deno.size() - 2];
    EXPECT_EQ(downloading["step"], "Downloading Deno 2.9.1") << c.what;
    EXPECT_EQ(downloading["total"], expected_total) << c.what;
    EXPECT_EQ(downloading["file_size"], expected_total) << c.what;
    EXPECT_EQ(deno.back()["step"], "Deno 2.9.1 matches its SHA\u2011256 \u00b7 unpacking") << c.what;
    // The finished count is what was actually received, so it is the archive's full size even when
    // no length was declared.
    EXPECT_EQ(deno.back()["done"], host.deno_archive.size()) << c.what;
  }
}

// A download without a size stops at its cap: an answer that declares more
// is refused before its body, one that declares nothing is cut off at the
// cap; neither leaves a file behind.
TEST(DownloadVerified, WithoutASizeTheCapBoundsTheBytes) {
  testing::FixtureHttpServer server;
  // The caps in the table sit on either side of this length: 4999 is one byte too few and must
  // fail, 5000 fits exactly and must succeed. The cap itself is therefore still allowed.
  const std::string body(5000, 'x');
  auto undeclared = FixtureResponse::text(body);
  undeclared.omit_length = true;
  server.route("/declared", FixtureResponse::text(body));
  server.route("/undeclared", undeclared);
  testing::TempDir folder;
  HttpAgent agent;
  struct Case {
    const char* path;
    std::uint64_t cap;
    bool good;
  };
  for (const Case& c : {Case{"/declared", 4999, false}, Case{"/undeclared", 4999, false},
                        Case{"/declared", 5000, true}, Case{"/undeclared", 5000, true}}) {
    std::uint64_t most = 0;
    // Two levels of optional keep two cases apart: the outer one is empty when the callback never
    // ran, the inner one when it ran but the answer declared no length.
    std::optional<std::optional<std::uint64_t>> answered;
    // No size is given, so the cap passed as the last value is the limit. The digest is that of
    // the full body, so a refusal comes from the cap and not from wrong content.
    VerifiedDownload download{server.url(c.path),
                              folder / "tool.download",
                              std::nullopt,
                              digest_of(body),
                              [&](std::uint64_t received) { most = std::max(most, received); },
                              [&](std::optional<std::uint64_t> declared) { answered = declared; },
                              c.cap};
    std::atomic<bool> cancel{false};
    ::testing::internal::CaptureStderr();
    auto done = download_verified(agent, download, cancel);
    ::testing::internal::GetCapturedStderr();
    const std::string what = std::string(c.path) + " cap " + std::to_string(c.cap);
    EXPECT_EQ(done.has_value(), c.good) << what;
    EXPECT_EQ(std::filesystem::exists(folder / "tool.download"), c.good) << what;
    // Checked for the good cases too: a finished download must have been moved to its final name,
    // not copied.
    EXPECT_FALSE(std::filesystem::exists(folder / "tool.part")) << what;
    if (c.good) continue;
    EXPECT_EQ(done.error().text(), kDamagedDownloadMessage) << what;
    if (std::string(c.path) == "/declared") {
      // Refused on the answer's word, before a byte was read.
      EXPECT_FALSE(answered.has_value()) << what;
      EXPECT_EQ(most, 0u) << what;
    } else {
      // The callback ran and was told that there is no length; the transfer was let through at
      // that point and stopped later by the cap.
      EXPECT_EQ(answered, std::optional<std::optional<std::uint64_t>>(std::in_place, std::nullopt)) << what;
      EXPECT_LE(most, c.cap + 65536) << what;
    }
  }
}

TEST_F(ToolInstall, CancelDuringTheModelKeepsFinishedFilesForTheNextRun) {
  ReleaseHost host(*key_);
  const auto sources = host.sources();
  const std::string third = "/models/parakeet-tdt-0.6b-v3-int8wo/joiner.int8.onnx";
  host.serve(third, host.model_files[2].second, 2000);
  std::atomic<bool> cancel{false};
  events_.on_emit = [&](std::string_view, const nlohmann::json& payload) {
    // Waits until more than 10,000 bytes of the third model file have arrived, so the cancel falls
    // in the middle of that file with two files finished. The defaults of 0 keep events without
    // these fields from matching.
    if (payload.value("part", 0) == 3 && payload.value("file_done", 0) > 10'000) cancel = true;
  };
  auto done = install(sources, cancel);
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().is_canceled()) << done.error().text();
  const auto partial = std::string("models/.parakeet-tdt-0.6b-v3-int8wo.partial/");
  auto left = files_under_root();
  EXPECT_TRUE(left.contains(partial + "encoder.int8.onnx"));
  EXPECT_TRUE(left.contains(partial + "decoder.int8.onnx"));
  // The unfinished file is removed while its finished neighbours stay, which is why the next run
  // has to fetch the third from its beginning.
  EXPECT_FALSE(left.contains(partial + "joiner.int8.part"));
  EXPECT_FALSE(left.contains("models/parakeet-tdt-0.6b-v3-int8wo/"));
  // Tools placed before the cancel aren't rolled back.
  EXPECT_TRUE(left.contains("bin/ffmpeg"));

  // The next run reuses the two whole files and fetches the third from its start.
  events_.on_emit = nullptr;
  host.serve(third, host.model_files[2].second);
  // Counted after the first run; the same number after the second shows that the staged file was
  // used again.
  const auto first_requests = host.requests_for("/models/parakeet-tdt-0.6b-v3-int8wo/encoder.int8.onnx");
  const auto before = events_.events().size();
  ASSERT_TRUE(install(sources));
  EXPECT_EQ(host.requests_for("/models/parakeet-tdt-0.6b-v3-int8wo/encoder.int8.onnx"), first_requests);
  const auto events = events_.events();
  // yt-dlp and FFmpeg are already in place, so the first events of the second run belong to the
  // model. The staged files are checked against their digests again before they are accepted.
  EXPECT_EQ(events[before].payload["step"], "encoder.int8.onnx matches its SHA\u2011256");
  EXPECT_EQ(events[before + 1].payload["step"], "decoder.int8.onnx matches its SHA\u2011256");
  EXPECT_EQ(files_under_root(), kInstalled);
}

TEST_F(ToolInstall, AStagedModelFileDamagedOnDiskIsFetchedAgain) {
  ReleaseHost host(*key_);
  const auto sources = host.sources();
  const auto& [name, content] = host.model_files[0];
  // Puts a file with the right name and wrong bytes where an interrupted run would have left a
  // finished one.
  testing::write_file(*root_ / "models/.parakeet-tdt-0.6b-v3-int8wo.partial" / name, flipped(content));
  ASSERT_TRUE(install(sources));
  EXPECT_EQ(testing::read_file(*root_ / "models/parakeet-tdt-0.6b-v3-int8wo" / name), content);
  // One request means that the damaged copy was noticed and replaced by a single new download.
  EXPECT_EQ(host.requests_for("/models/parakeet-tdt-0.6b-v3-int8wo/" + name), 1u);
}

TEST_F(ToolInstall, CancelWhileAToolStreamsLeavesNothingHalfPlaced) {
  ReleaseHost host(*key_);
  const auto sources = host.sources();
  host.serve("/ffmpeg.tar.xz", host.ffmpeg_archive, 16);
  std::atomic<bool> cancel{false};
  events_.on_emit = [&](std::string_view, const nlohmann::json& payload) {
    // Bytes of the archive have already arrived when the cancel is set, so there is something to
    // clean up.
    if (payload["item"] == "ffmpeg" && payload.value("file_done", 0) > 0) cancel = true;
  };
  auto done = install(sources, cancel);
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().is_canceled());
  // yt-dlp was complete before the cancel and stays. There is no models folder and no Deno,
  // because a cancel ends the run without trying the items that follow.
  EXPECT_EQ(files_under_root(), (std::set<std::string>{"bin/", "bin/yt-dlp"}));
}

TEST_F(ToolInstall, WithoutPinsNothingIsFetchedAndTheStatusSaysSo) {
  ReleaseHost host(*key_);
  auto sources = host.sources();
  sources.ytdlp_release_key.clear();
  sources.ffmpeg.sha256.clear();
  // Clearing the digest of one file is enough: the model counts as downloadable only as a whole.
  sources.model.files[0].sha256.clear();
  WorkMarks marks;
  const auto status = setup_status_json(setup_status(root_->path(), sources, marks));
  EXPECT_EQ(status["can_install_tools"], false);
  EXPECT_EQ(status["not_downloadable"], nlohmann::json({"yt-dlp", "ffmpeg", "model"}));
  auto done = install(sources);
  ASSERT_FALSE(done);
  // The three names share one sentence, joined by a comma and a final "and". With a single name it
  // would end in "it" instead of "them".
  EXPECT_EQ(done.error().text(),
            "Wrenquill has no checked download of yt-dlp, FFmpeg and the speech model for this system, so it "
            "didn't install them.");
  // Deno kept its pin, so it is installed although the run as a whole fails.
  EXPECT_EQ(files_under_root(), (std::set<std::string>{"bin/", "bin/deno"}));
  EXPECT_EQ(host.requests_for("/ffmpeg.tar.xz") + host.requests_for("/yt/SHA2-256SUMS"), 0u);

  const auto product = default_setup_sources();
  EXPECT_TRUE(product.ytdlp_downloadable());
  EXPECT_FALSE(product.ffmpeg.downloadable());
  // Deno's published archive is pinned by its digest alone.
  EXPECT_TRUE(product.deno.downloadable());
  EXPECT_FALSE(product.deno.size.has_value());
  EXPECT_TRUE(product.model.downloadable());
}

// Until the processor model is complete, a model folder of another name may
// be the one a user placed by hand: setup deletes it only once the
// catalogue's model is in place.
TEST_F(ToolInstall, OtherModelFoldersArePrunedOnlyOnceTheModelIsComplete) {
  ReleaseHost host(*key_);
  auto sources = host.sources();
  const auto placed = *root_ / "models/my-parakeet/tokens.txt";
  testing::write_file(placed, "by hand");
  // Makes the model unavailable, so the run passes the model step without a complete model and
  // reaches the pruning in that state.
  sources.model.files[0].sha256.clear();
  ASSERT_FALSE(install(sources));
  EXPECT_TRUE(std::filesystem::exists(placed));
  EXPECT_EQ(wakes_, 1);

  // A new copy of the sources has its digests intact. This run completes the model, and the folder
  // placed by hand goes.
  ASSERT_TRUE(install(host.sources()));
  EXPECT_FALSE(std::filesystem::exists(placed.parent_path()));
  EXPECT_EQ(files_under_root(), kInstalled);
}

// The run on its own thread: one at a time, refused while the tools are
// being maintained, ending with `setup-done`.
TEST_F(ToolInstall, StartedSetupRunsOnceAndEndsWithDone) {
  ReleaseHost host(*key_);
  host.serve("/ffmpeg.tar.xz", host.ffmpeg_archive, 64);
  WorkMarks marks;
  std::mutex mutex;
  std::condition_variable ended;
  int done_events = 0;
  // Called on the setup's thread, hence the lock around the counter that the test's thread waits
  // on. Progress events are passed over.
  events_.on_emit = [&](std::string_view name, const nlohmann::json& payload) {
    if (name != "setup-done") return;
    EXPECT_TRUE(payload.is_null()) << payload;
    std::lock_guard lock(mutex);
    ++done_events;
    ended.notify_all();
  };
  // Nothing is running yet, so the request must leave no trace; a flag left set could stop the run
  // started next.
  cancel_tool_setup(marks);
  EXPECT_FALSE(marks.setup_cancel.load());

  // The wake callback is left empty, which `run` allows for by testing it before the call.
  ToolSetup setup{root_->path(), host.sources(), &agent_, {}};
  ASSERT_TRUE(start_tool_setup(setup, events_, marks));
  cancel_tool_setup(marks);
  ASSERT_TRUE(start_tool_setup(setup, events_, marks));  // withdraws the cancel, the first run goes on
  EXPECT_EQ(setup_status(root_->path(), setup.sources, marks).running, true);
  {
    std::unique_lock lock(mutex);
    // The predicate is tested before waiting, so an event sent before this point isn't lost. The
    // wait also keeps the locals that the detached thread refers to alive until the run has ended.
    ASSERT_TRUE(ended.wait_for(lock, std::chrono::seconds(60), [&] { return done_events == 1; }));
  }
  EXPECT_EQ(files_under_root(), kInstalled);
  // Holds right after the event because the mark is freed before `setup-done` is sent.
  EXPECT_EQ(marks.setup_busy.load(), mark_free);

  // Stands in for an update or repair of the tools by setting the mark directly.
  marks.setup_busy = mark_maintaining;
  auto refused = start_tool_setup(setup, events_, marks);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), kToolsMaintainedMessage);
  marks.setup_busy = mark_free;
  // Gives a run that should never have started time to send its own `setup-done`. The count of one
  // covers both the refused start and the earlier second start, which must have joined the first
  // run.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(done_events, 1);
}

}  // namespace
}  // namespace wq
