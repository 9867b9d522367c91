#pragma once
// File-open dialogs and message boxes for the page. Main thread only. A
// dialog is modal to its window but runs no loop of its own: the call returns
// at once and `done` runs on the main thread once the user has chosen, so a
// dialog left open never holds up the main loop's end.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"

typedef struct _GtkWindow GtkWindow;

namespace wq {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for any
};

struct OpenDialogOptions {
  std::string title;
  std::vector<FileFilter> filters;
  std::optional<std::string> default_path;
  bool multiple = false;
  bool directory = false;
};

// Hands `done` the chosen paths, or nothing when the user cancelled.
using OpenDialogDone = std::function<void(Result<std::optional<std::vector<std::string>>>)>;
void open_file_dialog(GtkWindow* parent, const OpenDialogOptions& options, OpenDialogDone done);

enum class MessageKind { info, warning, error };

struct MessageOptions {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::info;
  // The buttons' labels, the affirmative first (shown rightmost): one for an
  // OK box, two for OK and cancel, three for yes, no and cancel.
  std::vector<std::string> buttons = {"OK"};
};

// Hands `done` the index of the chosen button, or nothing when the box was
// closed without a choice.
using MessageDone = std::function<void(Result<std::optional<size_t>>)>;
void message_dialog(GtkWindow* parent, const MessageOptions& options, MessageDone done);

}  // namespace wq
