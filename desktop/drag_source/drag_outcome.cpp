/*
 * Turns the facts gathered during a drag into one outcome, writes that outcome as JSON, and finds
 * a program's display name through /proc. The facts are weighed in a fixed order and the first
 * ending that fits is returned, so an earlier fact hides the later ones.
 */
#include "desktop/drag_source/drag_outcome.h"

#include <filesystem>
#include <system_error>

#include "core/base/utf8.h"

namespace wq {

DragEnded drag_ended(const DragFacts& facts, std::optional<uint64_t> drag) {
  DragEnded ended;
  ended.drag = drag;
  // The user's cancel is no failure to tell.
  const std::optional<std::string> failure =
      facts.failure && *facts.failure != "Canceled" ? facts.failure : std::nullopt;
  if (facts.called_off) {
    ended.ending = DragEnding::called_off;
    return ended;
  }
  // Weighed before `taken`, since a drop on an own window can set both; it then counts as no
  // delivery even with `paths_given`.
  if (facts.own_drop) {
    ended.ending = DragEnding::back;
    return ended;
  }
  if (!facts.taken) {
    ended.ending = DragEnding::nowhere;
    ended.failed = failure;
    return ended;
  }
  ended.ending = DragEnding::elsewhere;
  // Files that reached the receiver count before one that failed: they are
  // in its hands now, and must outlive the drag.
  if (facts.paths_given) {
    ended.delivered = true;
  } else if (facts.failure) {
    // The raw fact is tested, so "Canceled" enters this branch too and leaves both `failed` and
    // `finished_only` unset.
    ended.failed = failure;
  } else if (facts.paths_refused) {
    ended.finished_only = true;
    ended.receiver = facts.receiver;
  }
  return ended;
}

nlohmann::ordered_json drag_ended_json(const DragEnded& ended) {
  nlohmann::ordered_json json;
  json["drag"] = ended.drag ? nlohmann::ordered_json(*ended.drag) : nullptr;
  json["delivered"] = ended.delivered;
  json["failed"] = ended.failed ? nlohmann::ordered_json(*ended.failed) : nullptr;
  json["finished_only"] = ended.finished_only;
  json["receiver"] = ended.receiver ? nlohmann::ordered_json(*ended.receiver) : nullptr;
  json["resolve"] = nullptr;
  return json;
}

std::optional<std::string> receiver_name(int64_t pid) {
  if (pid <= 0) return std::nullopt;
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  if (error) return std::nullopt;
  std::string name = lossy_utf8(exe.filename().string());
  // Linux adds this 10-character suffix once the running executable's file has been removed.
  // "editor (deleted)" has no dot, so the cut below wouldn't drop it.
  if (name.ends_with(" (deleted)")) name.resize(name.size() - 10);
  // Only the last extension goes, and a leading dot stays, so ".tool" doesn't end up empty.
  if (std::size_t dot = name.rfind('.'); dot != std::string::npos && dot != 0) name.resize(dot);
  if (name.empty()) return std::nullopt;
  if (name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

}  // namespace wq
