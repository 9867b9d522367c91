#pragma once
// File-open dialogs and message boxes for the page. Main thread only; each
// call runs the dialog modally (GTK keeps the main loop turning meanwhile).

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

// The chosen paths, or nothing when the user cancelled.
Result<std::optional<std::vector<std::string>>> open_file_dialog(GtkWindow* parent,
                                                                 const OpenDialogOptions& options);

enum class MessageKind { info, warning, error };

struct MessageOptions {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::info;
  // One label: an OK box. Two labels: the first answers true, the second false.
  std::vector<std::string> buttons = {"OK"};
};

// True when the first button was chosen; false for the other one, or when the
// box was closed without a choice.
Result<bool> message_dialog(GtkWindow* parent, const MessageOptions& options);

}  // namespace wq
