#pragma once
// The full-text tokenizer "wq_fold" of the library's transcript and chat
// indexes: it cuts text into words with fold_text, the same folding every
// search applies to its query and to the texts it confirms. SQLite's own
// tokenizers disagree with that folding for some scripts (Hangul syllables,
// marks inside Indic words), which would make such words unfindable.
//
// Every connection registers it when opened (sql::Connection::open), since
// writing a transcript line or a chat message updates an index.

#include <sqlite3.h>

#include "core/base/error.h"

namespace wq {

inline constexpr const char* FOLD_TOKENIZER = "wq_fold";

// Registers the tokenizer and the SQL function wq_fold_words(text): the
// distinct words the tokenizer cuts the text into, as a JSON array of strings
// (the triggers that keep the library's word lists use it).
Result<void> register_fold_tokenizer(sqlite3* db);

}  // namespace wq
