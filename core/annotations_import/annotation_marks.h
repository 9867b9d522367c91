#pragma once
// The chapters and highlights of an annotations file as marks on a VOD's
// whole clip. Each import replaces the marks the last one made (source
// "annotations") and leaves alone the user's own marks and the imported
// marks the user changed (source "user"); those keep their `imported_as`
// key, so the import doesn't add the same chapter or highlight again.
//
// Runs on the caller's connection and inside its transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/annotations/annotation_records.h"
#include "core/base/error.h"
#include "core/store/library_db.h"

namespace wq {

// The key an imported mark keeps: its kind, a space and its position in
// flicks ("chapter 705600000").
std::string import_key(std::string_view kind, int64_t at);

// A chapter's icon trimmed, when it is one picture: a single extended
// grapheme cluster holding something outside ASCII and no letter, digit or
// other number, white space or control character; else none.
std::optional<std::string> chapter_icon(std::string_view icon);

// Replaces the clip's imported marks with the file's chapters, then its
// highlights, each skipped when its start isn't a finite number at or after
// 0 or a remaining mark holds its key; raises the clip's revision (and its
// bar owner's) every time. "That clip is gone." for a missing clip.
Result<void> import_annotation_marks(LibraryDb& db, int64_t clip_id, int64_t vod_id,
                                     const AnnotationsFile& file);

}  // namespace wq
