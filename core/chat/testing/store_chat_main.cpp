// Stores chat for one VOD of a library, as a chat download would, for the
// page's end-to-end tests (the program has no other way in for chat yet).
// The messages are a JSON array in the chat file form; afterwards the VOD's
// chat counts as fetched.
//
//   store_chat APP_DATA_DIR VOD_ID MESSAGES_FILE

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "core/base/json_text.h"
#include "core/chat/chat_rows.h"
#include "core/store/library_db.h"

namespace {

[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "store_chat: %s\n", message.c_str());
  std::exit(1);
}

template <typename T>
T must(wq::Result<T> result, const char* doing) {
  if (!result) stop(std::string(doing) + ": " + result.error().text());
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

std::vector<wq::ChatMessage> read_messages(const char* path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  const nlohmann::json list = must(wq::parse_json(text.str()), "read the messages");
  if (!list.is_array()) stop("the messages are not a JSON array");
  std::vector<wq::ChatMessage> messages;
  for (const nlohmann::json& value : list)
    messages.push_back(must(wq::chat_message_from_value(value), "read a message"));
  return messages;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) stop("usage: store_chat APP_DATA_DIR VOD_ID MESSAGES_FILE");
  const int64_t vod_id = std::stoll(argv[2]);
  const std::vector<wq::ChatMessage> messages = read_messages(argv[3]);
  wq::LibraryDb library = must(wq::open_library({argv[1], argv[1], std::nullopt}), "open the library");
  auto transaction = must(wq::sql::Transaction::begin(library.conn, wq::sql::TransactionKind::immediate),
                          "begin a transaction");
  must(wq::insert_chat_messages(library, vod_id, messages), "store the messages");
  must(wq::set_chat_state(library, vod_id, wq::ChatState::done, std::nullopt), "set the chat state");
  must(transaction.commit(), "commit");
  std::printf("stored %zu messages for VOD %lld\n", messages.size(), static_cast<long long>(vod_id));
  return 0;
}
