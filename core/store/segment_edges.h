#pragma once
// What a phrase search needs to know of the line before each transcript
// line, kept per line (table segment_edges, keyed by the line's row id): the
// line's own times, whether a line comes before it in its VOD's time order
// ((start, id), as the search orders lines), and that line's end and the
// folded last token of its last written word. A phrase that does not lie
// whole within a line can end on it only when it runs onto it from the line
// before, so most lines beginning with a phrase's last word are ruled out
// from their own row here, without reading their text and words or the
// line before's.
//
// The library's triggers keep the table exact with the engine's own
// functions alone (so that any program writing lines keeps it): a write of a
// line deletes the rows of that line and of the line after it in time order
// and lists both in segment_edges_unmade; a line without a row is read from
// the lines themselves. refresh_segment_edges makes the listed rows again;
// the transcript writers call it after their writes, and the opener after
// the migrations (so lines another program wrote are made there).
//
// before_last: NULL when the line before's columns don't read as a search
// reads them (its times are no numbers, its text no valid UTF-8 text, its
// words no text), so that a search reads them and fails as it would; ''
// when it tells nothing (no letter or digit, a last word the search's quick
// reading doesn't take, or one holding no token).

#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/store/sqlite.h"

struct sqlite3;

namespace wq {

// The folded last token of the last written word of a line's words column
// in the form the transcript writers write (the last object is
// {"text":…,"start":…,"end":…} with a plain string and plain numbers), or
// none when that form is not what ends the column or the word holds no
// token: none when in doubt, where the search then reads the line.
std::optional<std::string> last_written_token(std::string_view words_json);

// Registers wq_last_written_token(text, words), the before_last of a line
// read as that line's columns (see above), on a connection.
Result<void> register_segment_edge_functions(sqlite3* db);

// Whether segment_edges_unmade lists any line.
Result<bool> any_segment_edges_unmade(sql::Connection& conn);

// Makes the rows of the lines listed in segment_edges_unmade and empties the
// list; no transaction of its own.
Result<void> refresh_segment_edges(sql::Connection& conn);

}  // namespace wq
