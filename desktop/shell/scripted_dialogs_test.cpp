/*
 * Checks that dialogs can be answered from a folder instead of a user. Each test writes
 * answers.json into a temporary folder, calls the scripted answer function, then reads asked.jsonl
 * from the same folder to see what was recorded. Results have two layers: the outer one tells
 * whether the script could be used, the inner one whether the user chose or cancelled.
 */
#include "desktop/shell/scripted_dialogs.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "core/testing/scoped_env.h"

namespace wq {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(ScriptedDialogs, MessageBoxesChooseTheButtonByItsLabel) {
  TempDir folder;
  const MessageOptions question{"Wrenquill", "Remove “Harbour”?", MessageKind::warning, {"Remove", "Keep"}};
  struct Case {
    const char* answers;
    std::optional<size_t> chosen;
    bool fails;
  };
  // "Keep" is the second label, so it gives index 1. A null answer and an absent "message" key
  // both count as closing the box, while an unknown label, a number or unparsable text is an
  // error.
  const Case cases[] = {
      {R"({"message": "Keep"})", 1, false},
      {R"({"message": "Remove"})", 0, false},
      {R"({"message": null})", std::nullopt, false},
      {R"({"open": null})", std::nullopt, false},
      {R"({"message": "Delete"})", std::nullopt, true},
      {R"({"message": 0})", std::nullopt, true},
      {"not json", std::nullopt, true},
  };
  for (const Case& each : cases) {
    // The folder is shared by all cases, so the answers are replaced on each pass while the notes
    // pile up.
    write_file(folder / "answers.json", each.answers);
    auto chosen = scripted_message_answer(folder.path(), question);
    EXPECT_EQ(!chosen, each.fails) << each.answers;
    if (chosen) {
      EXPECT_EQ(*chosen, each.chosen) << each.answers;
    }
  }
  // Every question is noted, whatever its answer.
  std::istringstream asked(read_file(folder / "asked.jsonl"));
  std::string line;
  int count = 0;
  while (std::getline(asked, line)) {
    const auto noted = nlohmann::json::parse(line);
    EXPECT_EQ(noted["message"], "Remove “Harbour”?");
    EXPECT_EQ(noted["buttons"], nlohmann::json::array({"Remove", "Keep"}));
    ++count;
  }
  EXPECT_EQ(count, std::size(cases));
}

TEST(ScriptedDialogs, FileDialogsAnswerTheListedPathsOrACancel) {
  TempDir folder;
  OpenDialogOptions options{"Add video files", {{"Video and audio", {"mp4", "wav"}}}, std::nullopt, true};
  EXPECT_FALSE(scripted_open_answer(folder.path(), options)) << "no answers written";

  write_file(folder / "answers.json", R"({"open": ["/media/a b.mp4", "/media/c.wav"]})");
  auto chosen = scripted_open_answer(folder.path(), options);
  // Both layers must hold before the double dereference below.
  ASSERT_TRUE(chosen && *chosen);
  EXPECT_EQ(**chosen, (std::vector<std::string>{"/media/a b.mp4", "/media/c.wav"}));

  write_file(folder / "answers.json", R"({"open": null})");
  chosen = scripted_open_answer(folder.path(), options);
  ASSERT_TRUE(chosen);
  // Cancelling is a success with no paths, unlike the missing file above.
  EXPECT_FALSE(*chosen);

  // Even a single path has to come in an array.
  write_file(folder / "answers.json", R"({"open": "/media/a.mp4"})");
  EXPECT_FALSE(scripted_open_answer(folder.path(), options));

  std::istringstream asked(read_file(folder / "asked.jsonl"));
  std::string first;
  std::getline(asked, first);
  const auto noted = nlohmann::json::parse(first);
  EXPECT_EQ(noted["dialog"], "open");
  EXPECT_EQ(noted["filters"][0]["extensions"], nlohmann::json::array({"mp4", "wav"}));
  EXPECT_EQ(noted["multiple"], true);
}

}  // namespace
}  // namespace wq
