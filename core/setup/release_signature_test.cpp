/*
 * Runs the signature check against two test keys, one standing for the release key and one for an
 * outsider. The tests sign small lists and look at the digest that comes back or at the outermost
 * phrase of the error. The file also covers the digest helpers and pins the fingerprint of the key
 * built into the program.
 */
#include "core/setup/release_signature.h"

#include <gtest/gtest.h>

#include "core/setup/digest.h"
#include "core/setup/setup_sources.h"
#include "core/setup/testing/signing_key.h"

namespace wq {
namespace {

using testing::SigningKey;

// 64 hexadecimal digits, the length of a SHA-256 digest.
const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

class ReleaseSignature : public ::testing::Test {
 protected:
  // Both keys are made once, before the fixture's first test, and shared by all its tests, which
  // only sign with them and read their public blocks.
  static void SetUpTestSuite() {
    release_ = new SigningKey();
    stranger_ = new SigningKey("Someone Else <else@example.invalid>");
  }
  static void TearDownTestSuite() {
    delete release_;
    delete stranger_;
  }
  static SigningKey* release_;
  static SigningKey* stranger_;
};
SigningKey* ReleaseSignature::release_ = nullptr;
SigningKey* ReleaseSignature::stranger_ = nullptr;

TEST_F(ReleaseSignature, FindsTheSignedEntryForTheName) {
  // kDigest in capitals; its case expects kDigest back, which shows the answer is lowercased.
  const std::string upper = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
  const std::string other = std::string(64, 'f');
  struct Case {
    std::string list;
    std::string name;
    std::string expected;  // empty: no entry
  };
  // The third list puts a longer name first and ends a line with CRLF; the fifth has two entries
  // for one name, and the first must win; the sixth separates with a tab and has no final newline.
  const Case cases[] = {
      {kDigest + "  *yt-dlp\n", "yt-dlp", kDigest},
      {kDigest + " yt-dlp\n", "yt-dlp", kDigest},
      {other + "  yt-dlp_linux\n" + kDigest + "  yt-dlp\r\n", "yt-dlp", kDigest},
      {upper + "  yt-dlp\n", "yt-dlp", kDigest},
      {kDigest + "  yt-dlp\n" + other + "  yt-dlp\n", "yt-dlp", kDigest},
      {kDigest + "\tyt-dlp", "yt-dlp", kDigest},
      {kDigest + "  yt-dlp.exe\n", "yt-dlp", ""},
      {kDigest + "  yt-dlp \n", "yt-dlp", ""},
      {kDigest + "  Yt-dlp\n", "yt-dlp", ""},
      {"yt-dlp\n", "yt-dlp", ""},
      {"", "yt-dlp", ""},
  };
  for (const auto& c : cases) {
    // Each list gets a good signature, so a failure can only come from the lookup. The empty list
    // also takes the callback path of the memory input.
    auto answer = verify_ytdlp_signature(c.list, release_->sign(c.list), c.name, release_->public_block());
    if (c.expected.empty()) {
      ASSERT_FALSE(answer) << c.list;
      EXPECT_EQ(answer.error().text(), "yt-dlp's checksum list has no entry for yt-dlp");
    } else {
      ASSERT_TRUE(answer) << c.list << ": " << answer.error().text();
      EXPECT_EQ(*answer, c.expected);
    }
  }
}

TEST_F(ReleaseSignature, RefusesWhatTheReleaseKeyDidNotSign) {
  const std::string list = kDigest + "  yt-dlp\n";
  const std::string good = release_->sign(list);
  std::string tampered = list;
  // Changes one digit: position 5 holds '5', so it becomes '0'.
  tampered[5] = tampered[5] == '0' ? '1' : '0';
  struct Case {
    const char* what;
    std::string list;
    std::string signature;
    const char* message;  // outermost phrase
  };
  // The garbage case starts with 0x89, whose top bit is set, so it passes the first-byte test and
  // has to be refused by librnp's own parsing.
  const Case cases[] = {
      {"list changed after signing", tampered, good, kYtDlpUncheckedMessage},
      {"signed by another key", list, stranger_->sign(list), kYtDlpUncheckedMessage},
      {"armoured signature", list, release_->sign(list, true), "read yt-dlp's checksum signature"},
      {"not a signature", list, std::string("\x89garbage", 8), "read yt-dlp's checksum signature"},
      {"empty signature", list, "", "read yt-dlp's checksum signature"},
  };
  for (const auto& c : cases) {
    auto answer = verify_ytdlp_signature(c.list, c.signature, "yt-dlp", release_->public_block());
    ASSERT_FALSE(answer) << c.what;
    // The last context is the outermost phrase, the one that tells the two kinds of failure apart.
    EXPECT_EQ(answer.error().contexts().back(), c.message) << c.what << ": " << answer.error().text();
  }
  EXPECT_FALSE(verify_ytdlp_signature(list, good, "yt-dlp", ""));
}

TEST_F(ReleaseSignature, InvalidUtf8AfterAGoodSignatureFails) {
  // The signature covers the raw bytes and holds, so the stray 0xFF is met only by the UTF-8 check
  // that follows.
  const std::string list = kDigest + "  yt-dlp\xff\n";
  auto answer = verify_ytdlp_signature(list, release_->sign(list), "yt-dlp", release_->public_block());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text(), "the checksum list is not valid UTF-8");
}

TEST(Digest, HexAndFileDigest) {
  // 0x00 and 0x0f show that each byte keeps its leading zero.
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(hex_lower(bytes), "000fa0ff");
  testing::TempDir dir;
  testing::write_file(dir / "abc", "abc");
  EXPECT_EQ(*sha256_file_hex(dir / "abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_FALSE(sha256_file_hex(dir / "missing"));
}

// The program checks yt-dlp's releases against the yt-dlp project's signing
// key, built in from the build setting.
TEST_F(ReleaseSignature, TheBuiltInKeyIsTheYtDlpProjectsReleaseKey) {
  const auto built_in = release_key_fingerprint(default_setup_sources().ytdlp_release_key);
  ASSERT_TRUE(built_in) << built_in.error().text();
  // Building with another key fails here, so a key change has to be made in both places.
  EXPECT_EQ(*built_in, "AC0CBBE6848D6A873464AF4E57CF65933B5A7581");
  EXPECT_TRUE(default_setup_sources().ytdlp_downloadable());

  const auto made = release_key_fingerprint(release_->public_block());
  ASSERT_TRUE(made) << made.error().text();
  EXPECT_EQ(made->size(), 40u);
  EXPECT_NE(*made, *release_key_fingerprint(stranger_->public_block()));
  EXPECT_FALSE(release_key_fingerprint("not a key"));
  EXPECT_FALSE(release_key_fingerprint(""));
}

}  // namespace
}  // namespace wq
