/*
 * Writes the shell script that stands in for a worker and reads back the arguments its latest run
 * saved beside it.
 */
#include "core/transcription/testing/scripted_worker.h"

namespace wq::testing {

namespace fs = std::filesystem;

ScriptedWorker::ScriptedWorker(const std::string& body, const std::string& name)
    : ScriptedWorker(body, fs::path(), name) {}

ScriptedWorker::ScriptedWorker(const std::string& body, const fs::path& folder, const std::string& name)
    : exe_((folder.empty() ? dir_.path() : folder) / name) {
  // The arguments are saved before the body runs, so they can be read even when the body fails.
  write_file(exe_, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n" + body + "\n", true);
}

std::vector<std::string> ScriptedWorker::arguments() const {
  std::vector<std::string> lines;
  const std::string text = read_file(file("args"));
  for (std::size_t at = 0; at < text.size();) {
    const auto end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    // Relies on the newline that printf puts after each argument.
    at = end + 1;
  }
  return lines;
}

std::string print_lines(const std::vector<std::string>& lines) {
  // The quoted marker keeps the shell from expanding $ or backslashes in the lines.
  std::string body = "cat <<'LINES'\n";
  for (const std::string& line : lines) body += line + "\n";
  return body + "LINES\n";
}

}  // namespace wq::testing
