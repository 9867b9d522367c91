#pragma once
// A VOD as the front end sees it: one JSON object of 32 keys in a fixed
// order, sent in the `vod` event and in the answers that list VODs. Records
// are snapshots, passed by value.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>

#include "core/base/enum_names.h"
#include "core/vods/stretch_record.h"
#include "core/vods/vod_progress.h"

namespace wq {

enum class ChatState { pending, done, none, failed };
enum class AnnotationsState { unknown, none, available };

inline constexpr EnumName<ChatState> chat_state_names[] = {
    {"pending", ChatState::pending}, {"done", ChatState::done}, {"none", ChatState::none}, {"failed", ChatState::failed}};
inline constexpr EnumName<AnnotationsState> annotations_state_names[] = {
    {"unknown", AnnotationsState::unknown}, {"none", AnnotationsState::none}, {"available", AnnotationsState::available}};
inline constexpr EnumName<TranscribedState> transcribed_state_names[] = {
    {"none", TranscribedState::none}, {"some", TranscribedState::some}, {"all", TranscribedState::all}};

struct VodRecord {
  int64_t id = 0;
  std::string platform;
  std::string platform_id;
  std::string url;
  std::string title;
  std::optional<std::string> channel;
  std::optional<std::string> channel_login;
  std::optional<std::string> channel_url;
  std::optional<double> duration;
  std::optional<std::string> thumbnail;
  std::optional<std::string> published;
  std::optional<std::string> started_at;
  VodStatus status = VodStatus::none;
  double progress = 0;
  std::optional<std::string> error;
  std::optional<int64_t> stretch;
  TranscribedState transcribed = TranscribedState::none;
  uint64_t waiting = 0;
  int64_t added_at = 0;
  std::optional<std::string> note;
  std::optional<std::string> thumb;
  std::optional<std::string> source_path;
  bool received = false;
  bool media = false;
  bool audio_only = false;
  bool outdated = false;
  ChatState chat = ChatState::pending;
  std::optional<std::string> chat_error;
  bool listed = false;
  AnnotationsState annotations = AnnotationsState::unknown;
  bool annotations_newer = false;
  bool partial = false;
};

std::string_view transcribed_name(TranscribedState state);
std::string_view chat_state_name(ChatState state);
std::string_view annotations_state_name(AnnotationsState state);

// The record's JSON object, keys in their fixed order; non-finite duration
// and progress are written as null.
nlohmann::ordered_json vod_record_json(const VodRecord& record);

// The records' JSON array as text: the same bytes as the compact dump of
// their objects, written straight, since building and dumping the trees of
// a whole library took longer than reading it. None when a text is not
// UTF-8: the tree's writer is the one that refuses it.
std::optional<std::string> vod_records_json_text(std::span<const VodRecord> records);

}  // namespace wq
