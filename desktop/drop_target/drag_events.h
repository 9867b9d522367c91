#pragma once
// The four drag events the window's drop target sends the page, in the
// shape the page reads: drag-enter and drag-drop carry "paths" (the offer's
// paths, virtual files' names or links, as the offer holds) and
// "position"; drag-over only "position"; drag-leave null.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/drop_target/dropped_data.h"

namespace wq {

struct DragEnter {
  std::vector<std::string> paths;
  DragPosition position;
};
struct DragOver {
  DragPosition position;
};
struct DragDrop {
  std::vector<std::string> paths;
  DragPosition position;
};
struct DragLeave {};
using DragEvent = std::variant<DragEnter, DragOver, DragDrop, DragLeave>;

struct DragEventMessage {
  std::string_view name;
  nlohmann::ordered_json payload;
};

// The event's name and payload; none when a path is not UTF-8 text.
std::optional<DragEventMessage> drag_event_message(const DragEvent& event);

// What drag-enter shows of an offer: its paths, its virtual files' names or
// its links; empty for no offer.
std::vector<std::string> offer_entries(const DropOffer& offer);

}  // namespace wq
