/*
 * Answers the library problem page from the `LibraryProblem` kept as managed state at start. Each
 * command fetches that state first and passes on the error when it can't be had. Nothing here
 * changes it, so the problem is still reported after the library has been set aside.
 */
#include "desktop/library/library_problem_commands.h"

#include <sys/stat.h>

#include "core/base/utf8.h"
#include "core/library_files/set_aside.h"
#include "desktop/commands/registry.h"
#include "desktop/library/library_problem.h"

namespace wq {

namespace {

// The database file itself when it is a plain file; otherwise its folder.
std::filesystem::path item_to_reveal(const std::filesystem::path& db_path) {
  struct stat facts {};
  // `lstat` does not follow links, so a link in the database's place counts as no plain file and
  // its folder is shown instead, as it is when the file is missing.
  if (::lstat(db_path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode)) return db_path;
  return db_path.has_parent_path() ? db_path.parent_path() : db_path;
}

}  // namespace

void register_library_problem_commands(CommandRegistry& registry) {
  registry.add("library_problem", [](CommandContext& context) -> Result<Answer> {
    auto problem = context.state<LibraryProblem>();
    if (!problem) return fail(problem.error());
    const auto& message = (*problem)->message;
    // JSON null tells the page that the library opened; a string is the failure to show.
    return Answer::of(message ? nlohmann::json(*message) : nlohmann::json(nullptr));
  });

  registry.add("set_library_aside", [](CommandContext& context) -> Result<Answer> {
    auto problem = context.state<LibraryProblem>();
    if (!problem) return fail(problem.error());
    // Both are checked because `paths` is dereferenced just below and is a separate optional from
    // the message.
    if (!(*problem)->message || !(*problem)->paths)
      return fail("The library opened; there's nothing to set aside.");
    auto aside = set_library_aside_impl(*(*problem)->paths);
    if (!aside) return fail(aside.error().text());
    // Only the last part of the new path goes to the page, made valid UTF-8 because a JSON string
    // must be.
    return Answer::of(lossy_utf8(aside->filename().string()));
  });

  registry.add("show_library", [](CommandContext& context) -> Result<Answer> {
    auto problem = context.state<LibraryProblem>();
    if (!problem) return fail(problem.error());
    const ShellHooks* shell = context.env().shell;
    if (!shell || !shell->reveal_item) return fail("No file manager can be asked to show the library.");
    auto revealed = shell->reveal_item(item_to_reveal((*problem)->db_path));
    if (!revealed) return fail(revealed.error().text());
    return Answer::null();
  });
}

}  // namespace wq
