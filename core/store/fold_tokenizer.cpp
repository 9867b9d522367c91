/*
 * Gives a SQLite connection the program's own word splitting, as an FTS5 tokenizer and as an SQL
 * function over the same fold_text_spans. Because both share that routine, the words the function
 * lists are the ones the index is built from. Registration first asks the connection for the FTS5
 * interface and then adds the two. It applies to that one connection, so each connection that uses
 * either needs it.
 */
#include "core/store/fold_tokenizer.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "core/base/fold_text.h"

namespace wq {
namespace {

// The tokenizer keeps no state; FTS5 only needs a distinct non-null handle.
Fts5Tokenizer* tokenizer_handle() {
  // Only the address matters; being static, it stays valid for every table that uses the
  // tokenizer.
  static char handle;
  return reinterpret_cast<Fts5Tokenizer*>(&handle);
}

int create(void*, const char**, int, Fts5Tokenizer** out) {
  *out = tokenizer_handle();
  return SQLITE_OK;
}

void destroy(Fts5Tokenizer*) {}

// The flags telling a document from a query are ignored, so both are split alike.
int tokenize(Fts5Tokenizer*, void* context, int, const char* text, int length,
             int (*token)(void*, int, const char*, int, int, int)) {
  if (length <= 0) return SQLITE_OK;
  int status = SQLITE_OK;
  fold_text_spans(std::string_view(text, static_cast<size_t>(length)), [&](std::string_view word,
                                                                           size_t begin, size_t end) {
    // The walk over the text isn't stopped from here, so after a failure the remaining words are
    // skipped and the first error is kept. A word too long for FTS5's int length is passed over.
    if (status != SQLITE_OK || word.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return;
    status = token(context, 0, word.data(), static_cast<int>(word.size()), static_cast<int>(begin),
                   static_cast<int>(end));
  });
  return status;
}

// Calling fts5() with a pointer bound under this type name makes FTS5 write its interface there;
// if any step fails, `api` stays null.
fts5_api* fts5_of(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) == SQLITE_OK) {
    sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
  }
  sqlite3_finalize(statement);
  return api;
}

// A JSON array of the distinct words, sorted by the set: a repeated word appears once, and NULL or
// empty text gives [].
void fold_words(sqlite3_context* context, int, sqlite3_value** arguments) {
  // The text is asked for before its length, as the conversion to UTF-8 can change the byte count.
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
  const int length = sqlite3_value_bytes(arguments[0]);
  std::set<std::string> words;
  if (text && length > 0)
    fold_text_spans(std::string_view(text, static_cast<size_t>(length)),
                    [&](std::string_view word, size_t, size_t) { words.emplace(word); });
  // Invalid UTF-8 is replaced, since dump would otherwise throw through SQLite's C code.
  const std::string json =
      nlohmann::json(words).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // SQLITE_TRANSIENT makes SQLite copy the text, which is gone when this function returns.
  sqlite3_result_text64(context, json.data(), json.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

}  // namespace

Result<void> register_fold_tokenizer(sqlite3* db) {
  fts5_api* api = fts5_of(db);
  // Without the engine's interface the connection cannot read the file
  // (it is no database, or a damaged one): its message says why.
  if (!api) return fail(sqlite3_errmsg(db));
  // A local will do, as FTS5 copies the three function pointers.
  fts5_tokenizer tokenizer{create, destroy, tokenize};
  if (api->xCreateTokenizer(api, FOLD_TOKENIZER, nullptr, &tokenizer, nullptr) != SQLITE_OK)
    return fail(sqlite3_errmsg(db));
  // SQLITE_INNOCUOUS lets triggers and views call it even where the schema is not trusted.
  if (sqlite3_create_function_v2(db, "wq_fold_words", 1,
                                 SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, fold_words,
                                 nullptr, nullptr, nullptr) != SQLITE_OK)
    return fail(sqlite3_errmsg(db));
  return {};
}

}  // namespace wq
