// An annotations file on disk with the chat file beside it: which names
// have a chat file, what each file may hold and the one refusal of each
// kind, and files that aren't regular files.

#include "core/annotations_import/annotations_disk_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>

#include "core/annotations/file_limits.h"
#include "core/chat/chat_records.h"
#include "core/testing/scoped_env.h"

#if defined(__SANITIZE_ADDRESS__)
// What the address sanitizer's runtime offers to count allocations; the
// compiler ships no header for it.
extern "C" {
size_t __sanitizer_get_current_allocated_bytes();
size_t __sanitizer_get_allocated_size(const volatile void* block);
int __sanitizer_install_malloc_and_free_hooks(void (*on_allocation)(const volatile void*, size_t),
                                              void (*on_free)(const volatile void*));
}
#endif

namespace wq {
namespace {

using testing::TempDir;
using testing::write_file;

const std::string kFile = R"({"format":"wrenquill-annotations","version":1,
  "source":{"platform":"twitch","id":"1","duration":60},"transcript":{"segments":[]},
  "chapters":[],"highlights":[],"cast":[],"activity":[]})";

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int k = 0; k < times; ++k) out += (k ? "," : "") + text;
  return out;
}

TEST(AnnotationsDiskFile, TheChatFileBeside) {
  EXPECT_EQ(chat_file_beside("/a/show.json"), std::filesystem::path("/a/show.chat.json"));
  EXPECT_EQ(chat_file_beside("/a/show.JSON"), std::nullopt);
  EXPECT_EQ(chat_file_beside("/a/show.txt"), std::nullopt);
  EXPECT_EQ(chat_file_beside("/a/show.chat.json"), std::nullopt);
  EXPECT_EQ(chat_file_beside("/a/show.Chat.json"), std::filesystem::path("/a/show.Chat.chat.json"));
}

// Each chat file as the messages it gives ("kind author text;" each) or its refusal.
TEST(AnnotationsDiskFile, ChatFiles) {
  const std::string shown = "~/show.chat.json";
  const std::string long_text(10'000, 'x');
  std::string wide;  // 10,000 characters, 20,000 bytes
  for (int k = 0; k < 10'000; ++k) wide += "\u00e9";
  const std::string part = R"({"type":"text","text":"a"})";
  const struct {
    std::string bytes, expected;
  } cases[] = {
      {"[]", ""},
      {R"([{"time":-5,"author":"A","parts":[{"type":"text","text":"hi"},{"type":"emote","name":"E","url":"u"}],
           "color":null,"amount":null,"event_time":null}])",
       "message A hi E;"},
      {R"([[3,"B",null,[{"type":"text","text":"x"}],"tip",5]])", "tip B x;"},
      {R"([{"time":1,"author":"A","parts":[],"kind":null}])",
       "! ~/show.chat.json isn't a chat Wrenquill can read: "},
      {R"([{"time":1,"author":"A","parts":[],"kind":"cheer"}])",
       "! ~/show.chat.json isn't a chat Wrenquill can read: "},
      {R"([[3,"B"]])",
       "! ~/show.chat.json isn't a chat Wrenquill can read: invalid length 2, expected struct ChatMessage "
       "with 7 elements"},
      {R"({"a":1})",
       "! ~/show.chat.json isn't a chat Wrenquill can read: invalid type: map, expected a sequence"},
      {R"({"a":")" + long_text + R"(x"})",
       "! This chat file is too big: a text in it is longer than 10,000 characters."},
      {R"([{"time":1,"author":")" + wide + R"(","parts":[]}])", "message " + wide + " ;"},
      {"[1,2", "! ~/show.chat.json isn't a chat Wrenquill can read: "},
      {R"([{"time":1,"author":"A","parts":[)" + repeated(part, 1000) + "]}]",
       "message A " + std::string(1000, 'a') + ";"},
      {R"([{"time":1,"author":"A","parts":[)" + repeated(part, 1001) + R"(]},{"author":")" + long_text +
           "x\"}]",
       "! This chat file is too big: a message has more than 1,000 parts."},
      // A message whose tree alone would pass what is held at once, inside
      // a member that nothing reads.
      {R"([{"time":1,"author":"A","parts":[],"padding":[)" + repeated("{}", 800'000) + "]}]",
       "! This chat file is too big: reading it would take more than 64 MiB of memory at once."},
      {R"({"messages":[)" + repeated("{}", 800'000) + "]}",
       "! This chat file is too big: reading it would take more than 64 MiB of memory at once."},
  };
  for (const auto& c : cases) {
    auto messages = read_chat_file(c.bytes, shown);
    std::string got;
    if (!messages) {
      got = "! " + messages.error().text();
      // The reader's own wording of a fault is its business.
      if (c.expected.ends_with(": ")) got = got.substr(0, c.expected.size());
    } else {
      for (const ChatMessage& message : *messages)
        got += std::string(chat_kind_name(message.kind)) + " " + message.author + " " +
               chat_text_from_parts(message.parts) + ";";
    }
    EXPECT_EQ(got, c.expected) << c.bytes.substr(0, 80);
  }
}

#if defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer resident memory also holds the freed blocks it
// keeps back to catch late uses and its shadow of every byte, so the peak is
// taken from the bytes allocated and not yet freed instead.
std::atomic<std::int64_t> allocated_now{0};
std::atomic<std::int64_t> allocated_peak{0};

void count_allocation(const volatile void*, size_t size) {
  const std::int64_t now = allocated_now += static_cast<std::int64_t>(size);
  std::int64_t peak = allocated_peak.load();
  while (now > peak && !allocated_peak.compare_exchange_weak(peak, now)) {
  }
}
void count_free(const volatile void* block) {
  allocated_now -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(block));
}
#endif

// The process's peak memory in bytes, set back to what it holds now when
// asked, so that a test reads the peak of its own work.
std::uint64_t peak_memory_bytes(bool reset = false) {
#if defined(__SANITIZE_ADDRESS__)
  static const bool counting = [] {
    allocated_now = static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
    return __sanitizer_install_malloc_and_free_hooks(count_allocation, count_free) != 0;
  }();
  EXPECT_TRUE(counting);
  if (reset) allocated_peak = allocated_now.load();
  return static_cast<std::uint64_t>(allocated_peak.load());
#endif
  if (reset) std::ofstream("/proc/self/clear_refs") << "5";
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  ADD_FAILURE() << "no VmHWM in /proc/self/status";
  return 0;
}

// A file below its byte cap whose value tree would take some thirty times
// its size is refused as it is read, the peak memory rising by a small
// multiple of the file rather than the gigabytes its tree would take.
TEST(AnnotationsDiskFile, AFileOfTinyValuesIsRefusedBeforeItFillsMemory) {
  TempDir dir;
  std::uint64_t file_bytes = 0;
  {
    std::string text = R"({"format":"wrenquill-annotations","version":1,"produced":[)";
    const std::uint64_t target = 63'000'000;
    text.reserve(target + 200);
    while (text.size() < target) text += "{},";
    text += R"({}],"source":{"platform":"twitch","id":"1","duration":60},"transcript":{"segments":[]},
      "chapters":[],"highlights":[],"cast":[],"activity":[]})";
    file_bytes = text.size();
    write_file(dir / "show.json", text);
  }
  const std::uint64_t before = peak_memory_bytes(true);
  auto read = read_disk_annotations(dir / "show.json");
  const std::uint64_t rise = peak_memory_bytes() - before;
  EXPECT_LT(rise, 4 * file_bytes) << rise / 1'000'000 << " MB more at the peak";
  EXPECT_LT(rise, 512ull << 20);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(),
            "This annotations file is too big: reading it would take more than 128 MiB of memory.");
}

// A chat file of one long text (a name, a word, an emote's address, escaped
// or not) is refused as that text is read: its characters past the longest
// allowed are passed over where the file's bytes lie, so the peak memory
// stays within the file itself and what its reader may hold at once,
// instead of the text built twice over beside the file.
TEST(AnnotationsDiskFile, AChatFileOfOneLongTextIsRefusedWithoutTheTextBuilt) {
  TempDir dir;
  write_file(dir / "show.json", kFile);
  const std::uint64_t length = 100ull << 20;
  const struct {
    const char* what;
    std::string before, character, after;
  } cases[] = {
      {"a text part", R"([{"time":1,"author":"A","parts":[{"type":"text","text":")", "a", R"("}]}])"},
      {"an author written in escapes", R"([{"time":1,"author":")", R"(\u00e9)", R"(","parts":[]}])"},
      {"a member name of two-byte characters", R"([{"time":1,"author":"A","parts":[],")", "\u00e9",
       R"(":1}])"},
      {"an emote's address of escaped quotes and smileys",
       R"([{"time":1,"author":"A","parts":[{"type":"emote","name":"E","url":")", R"(\"\ud83d\ude00)",
       R"("}]}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::uint64_t file_bytes = 0;
    {
      std::string text = c.before;
      text.reserve(c.before.size() + length + c.after.size());
      while (text.size() < length) text += c.character;
      text += c.after;
      file_bytes = text.size();
      write_file(dir / "show.chat.json", text);
    }
    const std::uint64_t before = peak_memory_bytes(true);
    auto read = read_disk_annotations(dir / "show.json");
    const std::uint64_t rise = peak_memory_bytes() - before;
    EXPECT_LT(rise, file_bytes + kChatFileHeldBudget) << rise / 1'000'000 << " MB more at the peak";
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(),
              "This chat file is too big: a text in it is longer than 10,000 characters.");
  }
}

// The budget leaves room for what a long VOD's file holds: 200,000 timed
// words written as objects, each line's words with their speaker.
TEST(AnnotationsDiskFile, ALongTranscriptStillReads) {
  TempDir dir;
  std::string text =
      R"({"format":"wrenquill-annotations","version":1,"source":{"platform":"twitch","id":"1","duration":90000},
      "chapters":[],"highlights":[],"cast":[],"activity":[],"transcript":{"segments":[)";
  constexpr int kLines = 20'000;
  constexpr int kWordsPerLine = 10;
  for (int line = 0; line < kLines; ++line) {
    if (line) text += ',';
    text += R"({"start":)" + std::to_string(line * 4) + R"(,"end":)" + std::to_string(line * 4 + 3) +
            R"(,"text":"a line of ten words said by someone on the stream","speaker":"S1","words":[)";
    for (int word = 0; word < kWordsPerLine; ++word)
      text += std::string(word ? "," : "") + R"({"text":"word","start":)" + std::to_string(line * 4) +
              R"(.25,"end":)" + std::to_string(line * 4) + ".5}";
    text += "]}";
  }
  text += "]}}";
  write_file(dir / "show.json", text);
  auto read = read_disk_annotations(dir / "show.json");
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->file.transcript.segments.size(), static_cast<std::size_t>(kLines));
}

TEST(AnnotationsDiskFile, BothFilesOrNeither) {
  TempDir dir;
  const auto read = [](const std::filesystem::path& path) -> std::string {
    auto got = read_disk_annotations(path);
    if (!got) return "! " + got.error().text();
    if (!got->chat) return "no chat";
    auto messages = read_chat_file(got->chat->bytes, got->chat->shown);
    return messages ? std::to_string(messages->size()) + " messages" : "! " + messages.error().text();
  };
  write_file(dir / "show.json", kFile);
  EXPECT_EQ(read(dir / "show.json"), "no chat");
  std::filesystem::create_directory(dir / "show.chat.json");
  EXPECT_EQ(read(dir / "show.json"), "no chat");
  std::filesystem::remove(dir / "show.chat.json");
  write_file(dir / "show.chat.json", R"([[1,"A",null,[]]])");
  EXPECT_EQ(read(dir / "show.json"), "1 messages");
  EXPECT_EQ(read(dir / "show.chat.json"),
            "! That's the chat that goes with an annotations file: pick the annotations file beside it.");
  write_file(dir / "show.chat.json", "[");
  EXPECT_TRUE(
      read(dir / "show.json").starts_with("! " + (dir / "show.chat.json").string() + " isn't a chat"));
  write_file(dir / "show.chat.json", "[]");
  write_file(dir / "show.json", "{");
  EXPECT_EQ(read(dir / "show.json"), "! This isn't a Wrenquill annotations file: it isn't JSON.");
  EXPECT_EQ(read(dir / "gone.json"), "! read " + (dir / "gone.json").string() + ": it isn't there");
  // A FIFO would block a plain read until something writes to it.
  ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);
  EXPECT_EQ(read(dir / "pipe.json"), "! read " + (dir / "pipe.json").string() + ": it isn't a regular file");
}

}  // namespace
}  // namespace wq
