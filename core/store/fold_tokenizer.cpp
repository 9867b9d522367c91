#include "core/store/fold_tokenizer.h"

#include <limits>

#include "core/base/fold_text.h"

namespace wq {
namespace {

// The tokenizer keeps no state; FTS5 only needs a distinct non-null handle.
Fts5Tokenizer* tokenizer_handle() {
  static char handle;
  return reinterpret_cast<Fts5Tokenizer*>(&handle);
}

int create(void*, const char**, int, Fts5Tokenizer** out) {
  *out = tokenizer_handle();
  return SQLITE_OK;
}

void destroy(Fts5Tokenizer*) {}

int tokenize(Fts5Tokenizer*, void* context, int, const char* text, int length,
             int (*token)(void*, int, const char*, int, int, int)) {
  if (length <= 0) return SQLITE_OK;
  int status = SQLITE_OK;
  fold_text_spans(std::string_view(text, static_cast<size_t>(length)), [&](std::string_view word,
                                                                           size_t begin, size_t end) {
    if (status != SQLITE_OK || word.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return;
    status = token(context, 0, word.data(), static_cast<int>(word.size()), static_cast<int>(begin),
                   static_cast<int>(end));
  });
  return status;
}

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

}  // namespace

Result<void> register_fold_tokenizer(sqlite3* db) {
  fts5_api* api = fts5_of(db);
  // Without the engine's interface the connection cannot read the file
  // (it is no database, or a damaged one): its message says why.
  if (!api) return fail(sqlite3_errmsg(db));
  fts5_tokenizer tokenizer{create, destroy, tokenize};
  if (api->xCreateTokenizer(api, FOLD_TOKENIZER, nullptr, &tokenizer, nullptr) != SQLITE_OK)
    return fail(sqlite3_errmsg(db));
  return {};
}

}  // namespace wq
