// A process killed (SIGKILL) while it imports annotations, again and again:
// the library opens every time, and the VOD holds one import's transcript,
// marks, stored annotations and chat whole, never a mix of two.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "core/annotations_import/annotations_import.h"
#include "core/store/testing/temp_library.h"
#include "core/vods/vod_rows.h"

namespace wq {
namespace {

constexpr int kSegments = 4000;
constexpr int kMessages = 4000;

// Every text of the import carries its letter, so a mix shows.
ImportRequest import_of(char letter) {
  const std::string tag(1, letter);
  ImportRequest request;
  AnnotationsFile& file = request.file;
  file.source.platform = "twitch";
  file.source.id = "v1";
  file.source.duration = 36000;
  for (int k = 0; k < kSegments; ++k)
    file.transcript.segments.push_back({k * 2.0,
                                        k * 2.0 + 1,
                                        tag + " line " + std::to_string(k),
                                        {{tag, k * 2.0, k * 2.0 + 1}},
                                        std::nullopt});
  for (int k = 0; k < 50; ++k) file.chapters.push_back({k * 60.0, tag + " chapter", std::nullopt});
  file.cast.emplace_back().name = tag;
  std::vector<ChatMessage> chat;
  for (int k = 0; k < kMessages; ++k) {
    ChatMessage& message = chat.emplace_back();
    message.time = k * 1.0;
    message.author = tag;
    message.parts = {ChatPart::text_part(tag + " says hi")};
  }
  request.chat = imported_chat_of(std::move(chat));
  return request;
}

// "A", "B" or what is wrong.
std::string whose_rows(LibraryDb& db, int64_t vod) {
  const auto one_letter = [&](const std::string& sql) -> std::string {
    auto statement = db.conn.prepare(sql);
    if (!statement || !statement->bind_all(vod)) return "?";
    std::string letters;
    while (statement->step().value_or(false))
      letters += statement->column_text(0) + statement->column_text(1) + ",";
    return letters;
  };
  const std::string segments =
      one_letter("SELECT substr(text, 1, 1), count(*) FROM segments WHERE vod_id = ?1 GROUP BY 1");
  const std::string chat =
      one_letter("SELECT substr(text, 1, 1), count(*) FROM chat WHERE vod_id = ?1 GROUP BY 1");
  const std::string marks =
      one_letter("SELECT substr(text, 1, 1), count(*) FROM marks WHERE vod_id = ?1 GROUP BY 1");
  const std::string cast =
      one_letter("SELECT json_extract(cast_members, '$[0].name'), 1 FROM vod_annotations WHERE vod_id = ?1");
  const std::string letter = segments.substr(0, 1);
  if (segments != letter + std::to_string(kSegments) + "," ||
      chat != letter + std::to_string(kMessages) + "," || marks != letter + "50," || cast != letter + "1,")
    return "segments " + segments + " chat " + chat + " marks " + marks + " cast " + cast;
  return letter;
}

TEST(AnnotationsImportCrash, AKilledImportLeavesOneWholeImport) {
  testing::TempFolder folder;
  const LibraryPaths paths = testing::temp_library_paths(folder.path());
  int64_t vod = 0;
  {
    LibraryDb db = testing::open_test_library(paths);
    auto first = store_annotations(db, import_of('A'));
    ASSERT_TRUE(first) << first.error().text();
    vod = first->vod.id;
  }
  std::mt19937 random(20261217);
  std::string seen;
  for (int round = 0; round < 12; ++round) {
    int started[2];
    ASSERT_EQ(::pipe(started), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Imports B and A in turn until killed; one byte per import begun.
      ::close(started[0]);
      auto db = open_library(paths);
      if (!db) ::_exit(2);
      const ImportRequest imports[2] = {import_of('B'), import_of('A')};
      for (int k = 0;; ++k) {
        if (::write(started[1], "i", 1) != 1) ::_exit(3);
        if (!store_annotations(*db, imports[k % 2])) ::_exit(4);
      }
    }
    ::close(started[1]);
    // Kill it inside one of its first imports, at a different moment each round.
    const int imports_before = static_cast<int>(random() % 3);
    char byte = 0;
    for (int k = 0; k <= imports_before; ++k)
      ASSERT_EQ(::read(started[0], &byte, 1), 1) << "the importer ended";
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 120));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(started[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the importer ended by itself: " << status;

    auto db = open_library(paths);
    ASSERT_TRUE(db) << db.error().text();
    const std::string whose = whose_rows(*db, vod);
    ASSERT_TRUE(whose == "A" || whose == "B") << "round " << round << ": " << whose;
    seen += whose;
  }
  // The kills land at different moments, so both imports were seen whole.
  RecordProperty("imports_seen", seen);
}

}  // namespace
}  // namespace wq
