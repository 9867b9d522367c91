/*
 * Runs both updater commands through a registry against a local HTTP server, with real minisign
 * keys and a program file in a temporary folder. The fixture points the endpoints at that server,
 * publish() puts up a feed and its download, and call() runs a command by name. Tests that install
 * call check_update first, because that is what stores the offer. The last test calls
 * verify_minisign directly.
 */
#include "desktop/updater/updater_commands.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>

#include "core/net/endpoints.h"
#include "core/testing/fixture_http_server.h"
#include "core/testing/recording_events.h"
#include "core/testing/scoped_env.h"
#include "desktop/commands/testing/answer_of.h"
#include "desktop/updater/minisign.h"

namespace wq {
namespace {

namespace fs = std::filesystem;

// A minisign key pair made by the minisign program for this test, without a
// password, and signatures made with it.
class Signer {
 public:
  explicit Signer(const fs::path& folder) : folder_(folder) {
    fs::create_directories(folder_);
    // The quotes keep a path with spaces one word for the shell.
    run("minisign -G -W -f -p " + quoted(pub()) + " -s " + quoted(sec()) + " > /dev/null");
  }
  std::string public_key() const { return testing::read_file(pub()); }
  // The .minisig text of `bytes`.
  std::string sign(const std::string& bytes) const {
    // Each call writes over the same file, so the signature is read back and returned as text
    // before the next call replaces it.
    const fs::path file = folder_ / "signed";
    testing::write_file(file, bytes);
    run("minisign -S -s " + quoted(sec()) + " -m " + quoted(file) + " -t 'wrenquill test' > /dev/null");
    return testing::read_file(fs::path(file.string() + ".minisig"));
  }

 private:
  static std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }
  // ASSERT_EQ returns from the function it stands in and so needs one that returns void; the
  // constructor and sign() couldn't use it themselves. A failure ends only this call, and the
  // caller goes on.
  static void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
  fs::path pub() const { return folder_ / "key.pub"; }
  fs::path sec() const { return folder_ / "key.sec"; }
  fs::path folder_;
};

std::string base64(const std::string& text) {
  // The encoded length counts a terminating zero: 3 bytes give 4 characters and a length of 5,
  // which the resize below brings back to 4.
  std::string out(sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

// The fixture owns all that the commands touch: state, agent, server, event recorder and keys. The
// endpoints are the exception, shared beyond the fixture, which is why the constructor changes
// them and the destructor puts the saved ones back.
class UpdaterCommandsTest : public ::testing::Test {
 protected:
  UpdaterCommandsTest() {
    state->current_version = "0.7.3";
    state->target.program = folder / "bin" / "wrenquill";
    testing::write_file(state->target.program, "old program", true);
    // The build carries the key as the Base64 of its file.
    state->target.public_key = base64(signer.public_key());
    // The handlers keep `this`, which holds because the registry is a member and goes with the
    // fixture. Returning the shared state lets a test change it between calls.
    register_updater_commands(
        registry, {[this](CommandContext&) -> Result<std::shared_ptr<UpdaterState>> { return state; },
                   [this]() -> HttpAgent& { return agent; }});
    env.events = &events;
    Endpoints hosts = saved;
    // The server picks the port, so the feed's host is known only once the server member exists.
    hosts.file_host = "http://127.0.0.1:" + std::to_string(server.port());
    set_endpoints(hosts);
  }
  ~UpdaterCommandsTest() override { set_endpoints(saved); }

  // The feed offers `version`, whose download is `program` signed as `signature`.
  void publish(const std::string& version, const std::string& program, const std::string& signature) {
    // The signature goes into the feed as Base64 of the .minisig text, the form that
    // install_update turns back with minisign_text.
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/download/wrenquill";
    server.route("/releases/latest.json",
                 testing::FixtureResponse::text(nlohmann::json{
                     {"version", version},
                     {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", base64(signature)}}}}}}
                                                    .dump()));
    server.route("/download/wrenquill", testing::FixtureResponse::text(program));
  }

  Answer call(const std::string& name) {
    return testing::answer_of(*registry.find(name), env, name, nlohmann::json::object());
  }

  // Members are built in the order declared: the folder must exist before the signer writes its
  // keys there, and the endpoints are saved before the constructor's body changes them.
  testing::TempDir folder;
  Signer signer{folder / "keys"};
  Endpoints saved = endpoints();
  testing::FixtureHttpServer server;
  HttpAgent agent;
  std::shared_ptr<UpdaterState> state = std::make_shared<UpdaterState>();
  CommandRegistry registry;
  testing::RecordingEvents events;
  CommandEnv env;
};

TEST_F(UpdaterCommandsTest, InstallsASignedNewerVersionInPlaceWithProgress) {
  // Larger than the 65,536-byte download buffer: three full reads give 196,608 bytes, so at least
  // four are needed and the loop is really exercised.
  const std::string program(200'000, 'n');
  publish("0.8.0", program, signer.sign(program));
  const Answer checked = call("check_update");
  // When a command fails, its sentence is in `bytes`, so that is what gets printed.
  ASSERT_EQ(checked.kind, Answer::Kind::json) << checked.bytes;
  EXPECT_EQ(checked.value["version"], "0.8.0");
  EXPECT_EQ(checked.value["current_version"], "0.7.3");
  EXPECT_EQ(checked.value["installable"], true);

  const Answer installed = call("install_update");
  ASSERT_EQ(installed.kind, Answer::Kind::json) << installed.bytes;
  EXPECT_EQ(testing::read_file(state->target.program), program);
  EXPECT_EQ(fs::status(state->target.program).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  // One entry in the folder means the temporary file became the program and didn't stay beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "bin"), fs::directory_iterator()), 1);

  const auto sent = events.events();
  // Started, at least one Progress and Finished.
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent.front().payload, (nlohmann::json{{"event", "Started"}, {"contentLength", program.size()}}));
  EXPECT_EQ(sent.back().payload, (nlohmann::json{{"event", "Finished"}}));
  std::uint64_t received = 0;
  // How the body splits into chunks depends on the connection, so only the sum is checked, not the
  // number of events.
  for (const auto& event : sent)
    if (event.payload["event"] == "Progress") received += event.payload["chunkLength"].get<std::uint64_t>();
  EXPECT_EQ(received, program.size());
}

// The feed's host unreachable, or without the feed: one sentence naming the
// host, never the method and the path.
TEST_F(UpdaterCommandsTest, AFeedThatCantBeFetchedIsOneSentenceNamingTheHost) {
  // Port 1 is privileged and served by nothing here; a port a server of the
  // test's let go of can be taken meanwhile by any other program's server.
  const std::string closed = "127.0.0.1:1";
  struct Case {
    const char* what;
    std::string host;
    std::string cause;
  };
  // The second case needs no setup: nothing has been published in this test, so the running server
  // has no feed to give and answers 404.
  const Case cases[] = {
      {"host gone", "http://" + closed, "couldn't connect to " + closed},
      {"no feed", "http://" + server.authority(), server.authority() + " answered 404 Not Found"},
  };
  for (const Case& c : cases) {
    Endpoints hosts = saved;
    hosts.file_host = c.host;
    // The fixture's destructor restores the saved endpoints, also when an assertion ends the test
    // early.
    set_endpoints(hosts);
    const Answer failed = call("check_update");
    ASSERT_EQ(failed.kind, Answer::Kind::error) << c.what;
    EXPECT_EQ(failed.bytes,
              "Couldn't check for updates (" + c.cause + "). Check the connection and try again.")
        << c.what;
  }
}

TEST_F(UpdaterCommandsTest, InstallsNothingWithABadSignatureOrAnotherKey) {
  // A second key pair in a folder of its own, so that it doesn't overwrite the fixture's keys.
  const Signer stranger(folder / "stranger");
  const std::string program = "new program";
  struct Case {
    const char* what;
    std::string signature;
    const char* sentence;
  };
  // Each case breaks one thing: the right key over other bytes, the right bytes under another key,
  // and text that is no signature at all.
  const Case cases[] = {
      {"signature of other bytes", signer.sign("other bytes"),
       "The update doesn't match its signature, so it was not installed."},
      {"another key", stranger.sign(program),
       "The update is signed with another key than this copy of Wrenquill trusts."},
      {"garbage", "untrusted comment: x\nnot base64\n", "The update's signature couldn't be checked."},
  };
  for (const Case& c : cases) {
    publish("0.8.0", program, c.signature);
    // The check doesn't verify the signature, so it still answers an offer; the refusal comes at
    // the install.
    ASSERT_EQ(call("check_update").kind, Answer::Kind::json) << c.what;
    const Answer refused = call("install_update");
    ASSERT_EQ(refused.kind, Answer::Kind::error) << c.what;
    EXPECT_NE(refused.bytes.find(c.sentence), std::string::npos) << c.what << ": " << refused.bytes;
    EXPECT_EQ(testing::read_file(state->target.program), "old program") << c.what;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "bin"), fs::directory_iterator()), 1) << c.what;
  }
}

TEST_F(UpdaterCommandsTest, AnOlderOrEqualVersionIsNoUpdateAndCantBeInstalled) {
  // The first version equals the fixture's current one. Both downloads are signed correctly, so
  // the version alone is the reason for the refusal.
  for (const char* version : {"0.7.3", "0.6.0"}) {
    const std::string program = "older program";
    publish(version, program, signer.sign(program));
    const Answer checked = call("check_update");
    ASSERT_EQ(checked.kind, Answer::Kind::json) << checked.bytes;
    // No update is a successful null, not an error.
    EXPECT_TRUE(checked.value.is_null()) << version;
    const Answer refused = call("install_update");
    EXPECT_EQ(refused.bytes, "There's no update to install. Check for updates first.");
    EXPECT_EQ(testing::read_file(state->target.program), "old program");
  }
}

TEST_F(UpdaterCommandsTest, ABuildWithoutAKeyLearnsOfUpdatesButInstallsNone) {
  // The commands read the state at each call, so clearing the key after registration still takes
  // effect.
  state->target.public_key.clear();
  const std::string program = "new program";
  publish("0.8.0", program, signer.sign(program));
  const Answer checked = call("check_update");
  ASSERT_EQ(checked.kind, Answer::Kind::json) << checked.bytes;
  EXPECT_EQ(checked.value["installable"], false);
  // The check stored the offer despite the missing key, so the install gets as far as
  // install_update's own key check and fails with that sentence.
  const Answer refused = call("install_update");
  EXPECT_EQ(refused.bytes, "This copy of Wrenquill has no key to check updates with, so it installs none.");
  EXPECT_EQ(testing::read_file(state->target.program), "old program");
}

TEST(Minisign, ChecksTheTrustedCommentToo) {
  testing::TempDir folder;
  const Signer signer(folder / "keys");
  const std::string signature = signer.sign("bytes");
  // The untouched signature must pass first; otherwise the refusal below could have another cause.
  ASSERT_TRUE(verify_minisign(signer.public_key(), signature, "bytes"));
  const std::size_t at = signature.find("wrenquill test");
  std::string changed = signature;
  // Only the comment that sign() passes with -t changes, at the same length of 14 characters; the
  // signed bytes stay as they were.
  changed.replace(at, 14, "wrenquill TEST");
  const auto refused = verify_minisign(signer.public_key(), changed, "bytes");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "The update's signature comment was changed, so it was not installed.");
}

}  // namespace
}  // namespace wq
