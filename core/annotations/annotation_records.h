#pragma once
// The records of an annotations file: which VOD it describes, its transcript
// of timed words, its chapters, highlights, cast, stretches of activity and
// other points of view, as the file reader builds them. Texts are kept as
// written except where a record says it trims or lower-cases; times are
// seconds on the VOD's timeline, unchecked.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/transcripts/word.h"

namespace wq {

// The VOD the file belongs to.
struct Source {
  std::string platform;
  std::string id;
  std::optional<std::string> channel;
  std::optional<std::string> title;
  double duration = 0;
  std::optional<std::string> recorded_at;  // RFC 3339 text, read by the importer
  bool operator==(const Source&) const = default;
};

// One line of the transcript.
struct AnnotatedSegment {
  double start = 0;
  double end = 0;
  std::string text;
  std::vector<Word> words;
  std::optional<std::string> speaker;
  bool operator==(const AnnotatedSegment&) const = default;
};

struct Transcript {
  std::vector<AnnotatedSegment> segments;
  bool operator==(const Transcript&) const = default;
};

// A chapter of the file (its messages name it "struct Chapter").
struct AnnotatedChapter {
  double start = 0;
  std::string title;
  std::optional<std::string> icon;
  bool operator==(const AnnotatedChapter&) const = default;
};

struct Highlight {
  double start = 0;
  double end = 0;
  std::string title;
  std::string kind;
  std::string why;
  std::vector<std::string> cast;  // names as written, duplicates kept
  bool operator==(const Highlight&) const = default;
};

// An account on one of the three sites: the platform lower-cased, the login
// trimmed with its case kept (a YouTube login keeps a leading '@').
struct Account {
  std::string platform;
  std::string login;
  bool operator==(const Account&) const = default;
};

struct CastMember {
  std::string name;
  std::vector<std::string> aliases;
  std::string role;
  std::optional<std::string> player;
  std::optional<Account> account;
  std::optional<std::string> streamer;
  bool operator==(const CastMember&) const = default;
};

// A stretch of the VOD spent on one activity.
struct Activity {
  double start = 0;
  double end = 0;
  std::string kind;
  std::optional<std::string> name;
  bool operator==(const Activity&) const = default;
};

struct Video {
  std::string platform;  // lower-cased
  std::string id;
  bool operator==(const Video&) const = default;
};

// Another video of the same moments: `video` on `account`, covering the
// wall-clock time from `start` (RFC 3339 text as written, trimmed) for
// `duration` seconds.
struct Pov {
  std::string player;
  Account account;
  Video video;
  std::string start;
  double duration = 0;
  bool operator==(const Pov&) const = default;
};

// A whole file as `parse_annotations` answers it; it owns every text and list.
struct AnnotationsFile {
  std::string format;
  std::uint32_t version = 0;
  Source source;
  std::optional<nlohmann::json> produced;  // kept as written, never interpreted
  Transcript transcript;
  std::vector<AnnotatedChapter> chapters;
  std::vector<Highlight> highlights;
  std::vector<CastMember> cast;
  std::vector<Activity> activity;
  std::vector<Pov> povs;
  std::vector<std::string> contexts;
  bool operator==(const AnnotationsFile&) const = default;
};

}  // namespace wq
