/*
 * Runs KeptChoices against real files in a folder of its own for each test. The tests compare the
 * exact bytes on disk, the map in memory and the diagnostics, since a choice can be in one place
 * and not the other. Most load, keep something and look at the file; the loading tests write the
 * file first. A second load of the same path stands for the next run of the app.
 */
#include "desktop/choices/kept_choices.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace wq {
namespace {

namespace fs = std::filesystem;

class KeptChoicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests running side by side out of each other's folders.
    // The file itself is not created, so a plain load() starts from a missing file.
    dir = fs::temp_directory_path() / ("kept-choices-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    path = dir / "choices.json";
  }
  void TearDown() override {
    std::error_code ignored;
    // One test takes away write permission on the folder, and without it the files inside couldn't
    // be removed. The error_code forms keep a failed cleanup from throwing.
    fs::permissions(dir, fs::perms::owner_all, ignored);
    fs::remove_all(dir, ignored);
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // following load.
  void write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  std::string read() {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }
  // Loads with diagnostics captured.
  std::shared_ptr<KeptChoices> load(std::string* diagnostics = nullptr) {
    // An anonymous file catches what load() prints. It can be closed right after, because load()
    // uses the stream only during the call. At most 511 bytes are read back, enough for the starts
    // that the tests compare.
    std::FILE* sink = std::tmpfile();
    auto choices = KeptChoices::load(path, sink);
    std::rewind(sink);
    char buffer[512] = {};
    std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, sink);
    std::fclose(sink);
    if (diagnostics) *diagnostics = std::string(buffer, n);
    return choices;
  }

  fs::path dir;
  fs::path path;
};

TEST_F(KeptChoicesTest, WritesTheFileInItsLayoutInKeyOrder) {
  auto choices = load();
  EXPECT_TRUE(choices->all().empty());
  ASSERT_TRUE(choices->keep("b", "2"));
  ASSERT_TRUE(choices->keep("a", "1 \"quoted\"\n"));
  // "b" was kept first but "a" is written first, as the map sorts its keys. The line break inside
  // the value is escaped, so each member still takes one line.
  EXPECT_EQ(read(), "{\n  \"a\": \"1 \\\"quoted\\\"\\n\",\n  \"b\": \"2\"\n}");
  EXPECT_FALSE(fs::exists(dir / "choices.tmp"));
  auto again = load();
  EXPECT_EQ(again->all(), (ChoiceMap{{"a", "1 \"quoted\"\n"}, {"b", "2"}}));
}

TEST_F(KeptChoicesTest, TheSameValueAgainWritesNothing) {
  auto choices = load();
  ASSERT_TRUE(choices->keep("k", "v"));
  // With the file gone, any write would bring it back, so its absence after the second keep shows
  // that nothing was written.
  fs::remove(path);
  ASSERT_TRUE(choices->keep("k", "v"));
  EXPECT_FALSE(fs::exists(path));
  ASSERT_TRUE(choices->keep("k", ""));  // an empty value is a real change
  EXPECT_EQ(read(), "{\n  \"k\": \"\"\n}");
}

TEST_F(KeptChoicesTest, LimitsCountBytes) {
  auto choices = load();
  // Exactly 100 and 4096 bytes are still allowed; the cases below go just past one limit or the
  // other.
  EXPECT_TRUE(choices->keep(std::string(100, 'k'), std::string(4096, 'v')));
  struct Case {
    std::string key;
    std::string value;
    const char* error;
  };
  // Counted in characters this key would fit, so its refusal shows that bytes are counted.
  std::string three_byte_chars;
  for (int i = 0; i < 34; ++i) three_byte_chars += "\xe2\x82\xac";  // 34 characters, 102 bytes
  const Case cases[] = {
      {std::string(101, 'k'), "v",
       "a choice too long, or one too many, to keep (1 bytes under a 101-byte key)"},
      {"abc", std::string(4097, 'v'),
       "a choice too long, or one too many, to keep (4097 bytes under a 3-byte key)"},
      {three_byte_chars, "", "a choice too long, or one too many, to keep (0 bytes under a 102-byte key)"},
  };
  for (const auto& c : cases) {
    auto kept = choices->keep(c.key, c.value);
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().text(), c.error);
  }
  EXPECT_EQ(choices->all().size(), 1u);
}

TEST_F(KeptChoicesTest, TwoHundredChoicesAtMostButKeptOnesMayChange) {
  auto choices = load();
  // Starting at 1000 gives every key four digits, key1000 to key1199, which fills all 200 places.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(choices->keep("key" + std::to_string(1000 + i), "x"));
  auto refused = choices->keep("new", "value");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "a choice too long, or one too many, to keep (5 bytes under a 3-byte key)");
  EXPECT_TRUE(choices->keep("key1000", "changed"));
  EXPECT_EQ(choices->all().at("key1000"), "changed");
}

TEST_F(KeptChoicesTest, ReadingAtStartKeepsOnlyEligibleMembers) {
  // Each kind of skipped member appears once: a number, a 101-byte key and a 4097-byte value. Of
  // the doubled "dup" the parser keeps the last value. None of this is reported, as the file as a
  // whole is readable.
  std::string text = R"({"num": 5, "dup": "first", "dup": "last", "ok": "yes", ")" + std::string(101, 'k') +
                     R"(": "long key", "big": ")" + std::string(4097, 'v') + R"("})";
  write(text);
  std::string diagnostics;
  auto choices = load(&diagnostics);
  EXPECT_EQ(diagnostics, "");
  EXPECT_EQ(choices->all(), (ChoiceMap{{"dup", "last"}, {"ok", "yes"}}));
  // The file is not rewritten at start; the next change writes it without them.
  EXPECT_EQ(read(), text);
  ASSERT_TRUE(choices->keep("ok", "no"));
  EXPECT_EQ(read(), "{\n  \"dup\": \"last\",\n  \"ok\": \"no\"\n}");
}

TEST_F(KeptChoicesTest, ReadingStopsAtTheFirstTwoHundredKeysInByteOrder) {
  nlohmann::json object = nlohmann::json::object();
  // Keys k1000 to k1249 have equal length, so byte order is number order and the first 200 end at
  // k1199.
  for (int i = 0; i < 250; ++i) object["k" + std::to_string(1000 + i)] = "v";
  write(object.dump());
  auto choices = load();
  auto all = choices->all();
  ASSERT_EQ(all.size(), 200u);
  EXPECT_EQ(all.begin()->first, "k1000");
  EXPECT_EQ(all.rbegin()->first, "k1199");
}

TEST_F(KeptChoicesTest, BadFilesStartEmpty) {
  struct Case {
    std::string text;
    std::string diagnostic_start;  // empty: nothing reported
  };
  // The first case compares only the start of the line, because the rest is the JSON library's own
  // error text. In the third, the byte 0xff can't occur in UTF-8, so load() returns before parsing
  // and reports nothing.
  const Case cases[] = {
      {"{not json", path.string() + ": unreadable, starting without: "},
      {"[1, 2]", path.string() + ": not an object of choices, starting without\n"},
      {"{\"a\": \"\xff\"}", ""},  // not UTF-8: silent
  };
  for (const auto& c : cases) {
    write(c.text);
    std::string diagnostics;
    EXPECT_TRUE(load(&diagnostics)->all().empty()) << c.text;
    if (c.diagnostic_start.empty())
      EXPECT_EQ(diagnostics, "");
    else
      EXPECT_TRUE(diagnostics.starts_with(c.diagnostic_start)) << diagnostics;
  }
  fs::remove(path);
  std::string diagnostics;
  EXPECT_TRUE(load(&diagnostics)->all().empty());
  EXPECT_EQ(diagnostics, "");
}

TEST_F(KeptChoicesTest, AFailedWriteKeepsTheValueInMemory) {
  if (::geteuid() == 0) {
    // Root writes through permissions; a folder in the way of the temporary
    // file makes the write fail instead.
    fs::create_directory(dir / "choices.tmp");
  } else {
    // Without write permission no temporary file can be created in the folder, while reading and
    // searching it still work.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  }
  auto choices = load();
  auto kept = choices->keep("k", "v");
  ASSERT_FALSE(kept);
  EXPECT_FALSE(kept.error().text().empty());
  // keep() changes the map before it writes, so the value is there although no file was made.
  EXPECT_EQ(choices->all(), (ChoiceMap{{"k", "v"}}));
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace wq
