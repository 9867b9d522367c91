/*
 * Stands in for the dialogs through two files in one folder: each request is appended to a log,
 * and the dialog functions then look up the reply in a JSON object. That object is read afresh for
 * each dialog, so a test can change it between questions. The opener only logs and needs no reply.
 */
#include "desktop/shell/scripted_dialogs.h"

#include <gdk/gdk.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

namespace wq {

namespace fs = std::filesystem;

namespace {

using nlohmann::json;

Result<json> read_answers(const fs::path& folder) {
  std::ifstream in(folder / "answers.json", std::ios::binary);
  if (!in) return fail(Error("No answer was written for the dialog.").context("read answers.json"));
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // With exceptions off, malformed text yields a discarded value, which is no object and so fails
  // the check below.
  json answers = json::parse(text, nullptr, false);
  if (!answers.is_object()) return fail(Error("The dialog's answers aren't a JSON object."));
  return answers;
}

// dump() without an indent escapes line breaks inside strings, so each request stays on one line.
void note_asked(const fs::path& folder, const json& asked) {
  std::ofstream out(folder / "asked.jsonl", std::ios::binary | std::ios::app);
  out << asked.dump() << '\n';
}

}  // namespace

const std::optional<fs::path>& scripted_dialogs_folder() {
  static const std::optional<fs::path> folder = []() -> std::optional<fs::path> {
    const char* value = std::getenv("WRENQUILL_TEST_DIALOGS");
    if (!value || !*value) return std::nullopt;
    return fs::path(value);
  }();
  return folder;
}

Result<std::optional<std::vector<std::string>>> scripted_open_answer(const fs::path& folder,
                                                                     const OpenDialogOptions& options) {
  json filters = json::array();
  for (const FileFilter& filter : options.filters)
    filters.push_back({{"name", filter.name}, {"extensions", filter.extensions}});
  // Noted before the answers are read, so the question is on record even when the answer is
  // missing or malformed.
  note_asked(folder, {{"dialog", "open"},
                      {"title", options.title},
                      {"filters", filters},
                      {"multiple", options.multiple},
                      {"directory", options.directory}});
  const auto answers = read_answers(folder);
  if (!answers) return fail(answers.error());
  // A missing "open" key reads as null and so counts as cancelled; an empty list is instead a
  // choice of no paths.
  const json open = answers->value("open", json());
  if (open.is_null()) return std::optional<std::vector<std::string>>();
  if (!open.is_array()) return fail(Error("The file dialog's answer isn't a list of paths."));
  std::vector<std::string> paths;
  for (const json& path : open) {
    if (!path.is_string()) return fail(Error("The file dialog's answer isn't a list of paths."));
    paths.push_back(path.get<std::string>());
  }
  return std::optional(std::move(paths));
}

Result<std::optional<size_t>> scripted_message_answer(const fs::path& folder, const MessageOptions& options) {
  note_asked(folder, {{"dialog", "message"},
                      {"title", options.title},
                      {"message", options.message},
                      {"buttons", options.buttons}});
  const auto answers = read_answers(folder);
  if (!answers) return fail(answers.error());
  const json label = answers->value("message", json());
  if (label.is_null()) return std::optional<size_t>();
  if (!label.is_string()) return fail(Error("The message box's answer isn't a button label."));
  // The first equal label wins: with buttons "Keep" and "Delete", the answer "Delete" gives 1. An
  // unknown label is an error, not a closed box.
  for (size_t i = 0; i < options.buttons.size(); ++i)
    if (options.buttons[i] == label.get<std::string>()) return std::optional(i);
  return fail(Error("The message box has no button “" + label.get<std::string>() + "”."));
}

bool scripted_opener(std::string_view action, const fs::path& path) {
  const auto& folder = scripted_dialogs_folder();
  // A default GDK display turns this off even when the folder is set.
  if (!folder || gdk_display_get_default()) return false;
  note_asked(*folder, {{"opener", action}, {"path", path.string()}});
  return true;
}

}  // namespace wq
