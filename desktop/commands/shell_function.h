#pragma once
// The shell's own functions that the page may call (show the window, open a
// link, write the clipboard, a dialog, restart ...), by their command keys
// ("plugin:window|show"). They travel the command channel like commands and
// pass the same permission check; they run on the main thread and answer
// their call themselves, at once or later (a dialog answers once the user
// has chosen).

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "desktop/commands/arguments.h"
#include "desktop/commands/command.h"
#include "desktop/config/app_permissions.h"

namespace wq {

// What a shell function is handed beside its call: the checked arguments and
// the permission list (for the scope of a scoped function).
struct ShellCall {
  CommandCall call;
  Args args;
  const CommandAcl& acl;
};

using ShellFunction = std::function<void(ShellCall&)>;

class ShellFunctions {
 public:
  // `signature` lists the arguments the function reads, checked like a
  // command's before it runs.
  void add(std::string key, Signature signature, ShellFunction function);
  // Runs the function of the call's name and answers true; false, leaving
  // the call untouched, when there is none.
  bool invoke(CommandCall& call, const CommandAcl& acl) const;

 private:
  struct Entry {
    Signature signature;
    ShellFunction function;
  };
  std::map<std::string, Entry, std::less<>> functions_;
};

}  // namespace wq
