#pragma once
// The shell functions the page may call, bound to the running program's
// window and shell: showing the window, its theme and full screen, opening
// an https link, writing the clipboard, the file and message dialogs, and
// restarting the program. What the page may call of them is the permission
// list's business; each checks its own arguments and scope.

#include "desktop/commands/shell_function.h"

namespace wq {

struct App;

void add_page_shell_functions(ShellFunctions& functions, App& app);

// An address the opener may open for the page: an absolute https URL with a
// host, in its normalised form, within the function's scope. Nothing
// otherwise.
std::optional<std::string> openable_link(std::string_view url, const CommandAcl& acl);

}  // namespace wq
