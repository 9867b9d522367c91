/*
 * Turns each drag event into the name and JSON payload the page receives, and lists what an offer
 * shows. drag_event_message tries the variant's alternatives in turn; enter and drop pass their
 * paths through paths_json, and one refused path means no message at all.
 */
#include "desktop/drop_target/drag_events.h"

#include "core/base/utf8.h"

namespace wq {
namespace {

nlohmann::ordered_json position_json(DragPosition position) {
  // A list of pairs that each begin with a string becomes a JSON object, not an array.
  return {{"x", position.x}, {"y", position.y}};
}

std::optional<nlohmann::ordered_json> paths_json(const std::vector<std::string>& paths) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const std::string& path : paths) {
    // nlohmann's dump() throws on text that is not UTF-8, so such a path must not get into a
    // payload.
    if (!is_valid_utf8(path)) return std::nullopt;
    list.push_back(path);
  }
  return list;
}

}  // namespace

std::optional<DragEventMessage> drag_event_message(const DragEvent& event) {
  if (const auto* enter = std::get_if<DragEnter>(&event)) {
    std::optional<nlohmann::ordered_json> paths = paths_json(enter->paths);
    if (!paths) return std::nullopt;
    return DragEventMessage{"drag-enter", {{"paths", *paths}, {"position", position_json(enter->position)}}};
  }
  if (const auto* over = std::get_if<DragOver>(&event)) {
    return DragEventMessage{"drag-over", {{"position", position_json(over->position)}}};
  }
  if (const auto* drop = std::get_if<DragDrop>(&event)) {
    std::optional<nlohmann::ordered_json> paths = paths_json(drop->paths);
    if (!paths) return std::nullopt;
    return DragEventMessage{"drag-drop", {{"paths", *paths}, {"position", position_json(drop->position)}}};
  }
  // DragLeave is the one alternative left; a new one added to DragEvent would end up here too
  // unless it is tested above.
  return DragEventMessage{"drag-leave", nullptr};
}

std::vector<std::string> offer_entries(const DropOffer& offer) {
  if (const auto* paths = std::get_if<OfferedPaths>(&offer)) return paths->paths;
  if (const auto* links = std::get_if<OfferedLinks>(&offer)) return links->links;
  std::vector<std::string> names;
  if (const auto* files = std::get_if<OfferedVirtualFiles>(&offer)) {
    for (const VirtualFile& file : files->files) names.push_back(file.name);
  }
  return names;
}

}  // namespace wq
