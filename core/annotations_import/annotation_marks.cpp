/*
 * Turns the chapters and highlights of an annotations file into mark rows of one clip. An import
 * looks the clip up, deletes the rows of the previous import, and only then collects the import
 * keys still present, which belong to marks that must not be added again. Chapters and highlights
 * share one lambda for position, key and source, and each loop fills in the rest before inserting.
 * A failed step returns at once with earlier writes in place, so the caller's transaction has to
 * undo them.
 */
#include "core/annotations_import/annotation_marks.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "core/base/flicks.h"
#include "core/base/white_space.h"
#include "core/clips/clip_content.h"
#include "core/store/row_reader.h"

namespace wq {

namespace {

// The delete matches this value and new marks are written with it. If it changed, rows stored
// under the old value would escape the delete, and their keys would then hold back the same
// chapters and highlights.
constexpr std::string_view kImportedSource = "annotations";

// Blank text becomes none, so the column holds NULL and not an empty string.
std::optional<std::string> trimmed_or_none(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Judges one code point, not a whole icon. Joiners and variation selectors pass, since emoji
// sequences are built with them.
bool is_picture_character(UChar32 c) {
  if (c < 0) return false;  // not UTF-8
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return false;
  // All three Unicode number classes are refused, so "½" fails as well as "1".
  const int8_t type = u_charType(c);
  if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER) return false;
  return !(c <= 0x1F || (c >= 0x7F && c <= 0x9F));
}

// Walks ICU's character boundaries over the UTF-8 text. Positions in a UTF-8 UText are byte
// offsets, which is why they can be compared with the text's size.
bool is_one_grapheme_cluster(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, decltype(&utext_close)> utext(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status), utext_close);
  std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breaks(
      ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status), ubrk_close);
  // One check covers both opens, because ICU functions do nothing when the status already holds a
  // failure.
  if (U_FAILURE(status)) return false;
  ubrk_setUText(breaks.get(), utext.get(), &status);
  if (U_FAILURE(status)) return false;
  ubrk_first(breaks.get());
  // The first boundary must be the end of the text. One star is 3 bytes, so 3 equals 3; two stars
  // give 3 against 6 and are refused.
  const int32_t first_end = ubrk_next(breaks.get());
  return first_end == static_cast<int32_t>(text.size()) && ubrk_next(breaks.get()) == UBRK_DONE;
}

// NaN and infinity fail the first test. Negative zero passes the second and ends up under the key
// "chapter 0".
bool imported_start(double start) {
  return std::isfinite(start) && start >= 0;
}

// The owner is set only when the clip is shown and is the bar of another clip; the query gives
// NULL otherwise.
struct MarksClip {
  std::optional<int64_t> bar_owner;
};

Result<MarksClip> read_marks_clip(LibraryDb& db, int64_t clip_id) {
  WQ_TRY(auto statement,
         db.conn.prepare_cached("SELECT revision, CASE WHEN shown THEN bar_of END FROM clips WHERE id = ?1"));
  WQ_CHECK(statement.bind_all(clip_id));
  WQ_TRY(const bool found, statement.step());
  if (!found) return fail("That clip is gone.");
  MarksClip clip;
  WQ_TRY(clip.bar_owner, RowReader(statement).optional_int64(1));
  return clip;
}

// Must run after the imported marks are deleted. Several kept marks may share a key, and the set
// folds them into one.
Result<std::set<std::string>> kept_import_keys(LibraryDb& db, int64_t clip_id) {
  WQ_TRY(auto statement, db.conn.prepare_cached(
                             "SELECT imported_as FROM marks WHERE clip_id = ?1 AND imported_as IS NOT NULL"));
  WQ_CHECK(statement.bind_all(clip_id));
  WQ_TRY(auto keys, collect_rows(statement, [](const RowReader& row) { return row.text(0); }));
  return std::set<std::string>(keys.begin(), keys.end());
}

}  // namespace

// The kind is part of the key, so a chapter and a highlight at the same position don't block each
// other.
std::string import_key(std::string_view kind, int64_t at) {
  return std::string(kind) + " " + std::to_string(at);
}

std::optional<std::string> chapter_icon(std::string_view icon) {
  const std::string_view trimmed = trim_white_space(icon);
  if (trimmed.empty()) return std::nullopt;
  bool beyond_ascii = false;
  // U8_NEXT moves `at` past one code point, and gives a negative value for malformed bytes, which
  // the check below refuses.
  for (int32_t at = 0, size = static_cast<int32_t>(trimmed.size()); at < size;) {
    UChar32 c;
    U8_NEXT(trimmed.data(), at, size, c);
    if (!is_picture_character(c)) return std::nullopt;
    beyond_ascii = beyond_ascii || c > 0x7F;
  }
  if (!beyond_ascii || !is_one_grapheme_cluster(trimmed)) return std::nullopt;
  return std::string(trimmed);
}

Result<void> import_annotation_marks(LibraryDb& db, int64_t clip_id, int64_t vod_id,
                                     const AnnotationsFile& file) {
  WQ_TRY(const MarksClip clip, read_marks_clip(db, clip_id));
  // Deleting before the keys are read is essential: otherwise the last import's own keys would
  // count as kept and nothing would be added again.
  WQ_CHECK(db.conn.run("DELETE FROM marks WHERE clip_id = ?1 AND source = ?2", clip_id, kImportedSource));
  WQ_TRY(const std::set<std::string> kept, kept_import_keys(db, clip_id));

  // The mark at `start`, or none when its start is out or a kept mark holds its key.
  auto mark_at = [&](std::string_view kind, double start) -> std::optional<MarkRow> {
    if (!imported_start(start)) return std::nullopt;
    MarkRow mark;
    mark.vod_id = vod_id;
    mark.kind = kind;
    mark.at = flicks_from_seconds(start);
    mark.imported_as = import_key(kind, mark.at);
    // Keys added during this import aren't put in `kept`, so two chapters at 2 s in one file both
    // go in. Once the user has moved either of them, its key holds back both.
    if (kept.contains(*mark.imported_as)) return std::nullopt;
    mark.source = kImportedSource;
    return mark;
  };

  for (const AnnotatedChapter& chapter : file.chapters) {
    auto mark = mark_at("chapter", chapter.start);
    if (!mark) continue;
    mark->text = trimmed_or_none(chapter.title);
    // An icon that isn't a picture is dropped, and the chapter is still imported.
    if (chapter.icon) mark->icon = chapter_icon(*chapter.icon);
    WQ_CHECK(insert_mark(db, clip_id, *mark));
  }
  for (const Highlight& highlight : file.highlights) {
    auto mark = mark_at("highlight", highlight.start);
    if (!mark) continue;
    // An end at or before the start, or an infinite one, leaves the mark without an end: 4 to 4
    // has none, while 2 to 3.5 keeps 3.5.
    if (std::isfinite(highlight.end) && highlight.end > highlight.start) mark->end_at = highlight.end;
    mark->text = trimmed_or_none(highlight.title);
    mark->category = trimmed_or_none(highlight.kind);
    mark->note = trimmed_or_none(highlight.why);
    // Blank names are left out but repeated ones stay: " Ann ", "", "Bo", "Bo" gives Ann, Bo, Bo.
    for (const std::string& name : highlight.cast)
      if (auto person = trimmed_or_none(name)) mark->people.push_back(std::move(*person));
    WQ_CHECK(insert_mark(db, clip_id, *mark));
  }

  // Runs even when nothing was inserted, since the delete above may have changed the clip's marks.
  WQ_CHECK(db.conn.run("UPDATE clips SET revision = revision + 1 WHERE id = ?1", clip_id));
  if (clip.bar_owner)
    WQ_CHECK(db.conn.run("UPDATE clips SET revision = revision + 1 WHERE id = ?1", *clip.bar_owner));
  return {};
}

}  // namespace wq
