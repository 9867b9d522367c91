#pragma once
// Answers for the file and message dialogs of a run without a display, so that
// end-to-end tests driving the page in a browser can go through the dialogs.
// The folder that the environment variable WRENQUILL_TEST_DIALOGS names
// (read once, at the first dialog) holds "answers.json":
//   {"open": ["/path", ...] or null, "message": "button label" or null}
// "open" answers a file dialog (null: cancelled); "message" answers a message
// box with the button of that label (null: closed). Every dialog asked is
// added to "asked.jsonl" in the same folder as one JSON line, so the test can
// read the question. Only a run without a display consults it: a windowed run
// always shows the real dialogs. In such a run the opener (revealing a file
// in the file manager, opening one) only notes its request there too, as
// {"opener": "reveal" | "open", "path": "…"}, and counts as done.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "desktop/shell/dialogs.h"

namespace wq {

// The folder the variable names, or none when it is unset or empty.
const std::optional<std::filesystem::path>& scripted_dialogs_folder();

Result<std::optional<std::vector<std::string>>> scripted_open_answer(const std::filesystem::path& folder,
                                                                     const OpenDialogOptions& options);

// The index of the chosen button, or none when the box counts as closed.
Result<std::optional<size_t>> scripted_message_answer(const std::filesystem::path& folder,
                                                      const MessageOptions& options);

// In a run without a display whose dialogs are scripted: notes the opener's
// request and answers true (done); otherwise false, and the real opener acts.
bool scripted_opener(std::string_view action, const std::filesystem::path& path);

}  // namespace wq
