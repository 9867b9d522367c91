#include "core/vods/vod_record.h"

#include <cmath>

#include "core/base/json_text.h"

namespace wq {
namespace {

template <typename T>
nlohmann::ordered_json optional_json(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json finite_or_null(double value) {
  return finite_json(value);
}

}  // namespace

std::string_view transcribed_name(TranscribedState state) {
  return enum_name(transcribed_state_names, state);
}

std::string_view chat_state_name(ChatState state) {
  return enum_name(chat_state_names, state);
}

std::string_view annotations_state_name(AnnotationsState state) {
  return enum_name(annotations_state_names, state);
}

nlohmann::ordered_json vod_record_json(const VodRecord& r) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["id"] = r.id;
  json["platform"] = r.platform;
  json["platform_id"] = r.platform_id;
  json["url"] = r.url;
  json["title"] = r.title;
  json["channel"] = optional_json(r.channel);
  json["channel_login"] = optional_json(r.channel_login);
  json["channel_url"] = optional_json(r.channel_url);
  json["duration"] = r.duration ? finite_or_null(*r.duration) : nlohmann::ordered_json(nullptr);
  json["thumbnail"] = optional_json(r.thumbnail);
  json["published"] = optional_json(r.published);
  json["started_at"] = optional_json(r.started_at);
  json["status"] = status_name(r.status);
  json["progress"] = finite_or_null(r.progress);
  json["error"] = optional_json(r.error);
  json["stretch"] = optional_json(r.stretch);
  json["transcribed"] = transcribed_name(r.transcribed);
  json["waiting"] = r.waiting;
  json["added_at"] = r.added_at;
  json["note"] = optional_json(r.note);
  json["thumb"] = optional_json(r.thumb);
  json["source_path"] = optional_json(r.source_path);
  json["received"] = r.received;
  json["media"] = r.media;
  json["audio_only"] = r.audio_only;
  json["outdated"] = r.outdated;
  json["chat"] = chat_state_name(r.chat);
  json["chat_error"] = optional_json(r.chat_error);
  json["listed"] = r.listed;
  json["annotations"] = annotations_state_name(r.annotations);
  json["annotations_newer"] = r.annotations_newer;
  json["partial"] = r.partial;
  return json;
}

}  // namespace wq
