/*
 * Loads an annotations file from disk with the chat file that may lie beside it, and turns chat
 * bytes into messages. The chat is parsed as a stream: one pass checks limits and readability, and
 * a second hands messages to a sink. Both passes convert elements with the same function, so they
 * agree on what a message is. Loading from disk runs only the checking pass and returns the chat
 * as bytes, leaving the second pass to whoever stores or lists the messages.
 */
#include "core/annotations_import/annotations_disk_file.h"

#include <array>
#include <system_error>

#include "core/annotations/annotations_file.h"
#include "core/annotations/file_limits.h"
#include "core/base/json_text.h"
#include "core/base/regular_file.h"
#include "core/base/utf8.h"
#include "core/store/row_reader.h"

namespace wq {

namespace {

// Serves two purposes: building the name of the chat beside a file, and recognising a chat that
// was picked by mistake.
constexpr std::string_view kChatSuffix = ".chat.json";

// The file name as text, when it is valid UTF-8.
std::optional<std::string> file_name_text(const std::filesystem::path& path) {
  // A name that isn't valid UTF-8 gives none. The annotations file can still be read then, but no
  // chat is looked for.
  std::string name = path.filename().string();
  if (!is_valid_utf8(name)) return std::nullopt;
  return name;
}

// Keeps the cause and adds the path to it, so the message tells both which file failed and why.
Error unreadable_chat(Error cause, std::string_view shown) {
  return std::move(cause).context(std::string(shown) + " isn't a chat Wrenquill can read");
}

// The reason is a clause without a full stop, such as "it has more than … messages".
Error too_big_chat(std::string reason) {
  return Error("This chat file is too big: " + reason + ".");
}

// A message written as an array of its members in their order.
constexpr std::array<std::string_view, 7> kMessageMembers = {"time", "author", "color",     "parts",
                                                             "kind", "amount", "event_time"};
// The members after "parts" may be left off the end, so an array of 4 to 7 elements is accepted
// and one of 3 or 8 is refused.
constexpr std::size_t kRequiredMessageMembers = 4;  // up to "parts"

// Anything but an array, wrong types included, goes straight to the object reader, which does the
// refusing.
Result<ChatMessage> chat_message_from_element(const nlohmann::json& element) {
  if (!element.is_array()) return chat_message_from_value(element);
  if (element.size() > kMessageMembers.size())
    return fail("invalid length " + std::to_string(element.size()) + ", expected fewer elements in array");
  if (element.size() < kRequiredMessageMembers)
    return fail("invalid length " + std::to_string(element.size()) +
                ", expected struct ChatMessage with 7 elements");
  // Naming the elements by position lets one reader hold the rules for both forms. Five elements,
  // for example, become an object with the keys from "time" to "kind".
  nlohmann::json object = nlohmann::json::object();
  for (std::size_t k = 0; k < element.size(); ++k) object[std::string(kMessageMembers[k])] = element[k];
  return chat_message_from_value(object);
}

// What the limits look at, one element at a time, and the first message that
// doesn't read, which only counts once the limits pass.
struct ChatFileSizes {
  std::size_t messages = 0;
  bool too_many_parts = false;
  bool long_text = false;
  std::optional<Error> unreadable;
};

// The reader's own refusal of the bytes, as the chat file's.
Error chat_reading_error(Error error, std::string_view shown) {
  // Going over the memory budget is told as a size problem; any other parsing failure is told as
  // an unreadable chat.
  if (is_over_json_budget(error)) return too_big_chat(memory_budget_reason(kChatFileHeldBudget) + " at once");
  return unreadable_chat(std::move(error), shown);
}

// Two layers of result: a failure means the file couldn't be read, while success without a value
// means it is over the byte limit.
Result<std::string> read_annotations_bytes(const std::filesystem::path& path, std::string_view shown) {
  auto bytes = read_regular_file(path, kMostAnnotationsFileBytes);
  if (!bytes) return fail(std::move(bytes.error()).context("read " + std::string(shown)));
  if (!*bytes)
    return fail("This annotations file is too big: it holds more than " +
                group_thousands(kMostAnnotationsFileBytes) + " bytes.");
  return std::move(**bytes);
}

}  // namespace

// "talk.json" gives "talk.chat.json" in the same folder. "talk.chat.json" gives none, or it would
// lead on to "talk.chat.chat.json". Whether the file exists isn't looked at here.
std::optional<std::filesystem::path> chat_file_beside(const std::filesystem::path& annotations) {
  auto name = file_name_text(annotations);
  if (!name || !name->ends_with(".json")) return std::nullopt;
  const std::string stem = name->substr(0, name->size() - 5);
  if (stem.ends_with(".chat")) return std::nullopt;
  return annotations.parent_path() / (stem + std::string(kChatSuffix));
}

// Notes every breach while streaming and decides at the end. The refusal therefore follows the
// fixed order of the checks below and not the place of the fault in the file, and a size limit
// wins over an unreadable message.
Result<void> check_chat_file(std::string_view bytes, std::string_view shown) {
  ChatFileSizes sizes;
  auto top = parse_json_streaming_elements(
      bytes,
      [&](nlohmann::json element) -> Result<void> {
        ++sizes.messages;
        if (const nlohmann::json* parts = json_field(element, "parts"); parts && parts->is_array())
          sizes.too_many_parts = sizes.too_many_parts || parts->size() > kMostMessageParts;
        sizes.long_text = sizes.long_text || has_long_text(element);
        // Only the first unreadable message is kept, and once there is one, later elements are no
        // longer converted. The size checks above still run on them.
        if (!sizes.unreadable)
          if (auto message = chat_message_from_element(element); !message)
            sizes.unreadable = std::move(message.error());
        return {};
      },
      JsonBudget{kChatFileHeldBudget});
  if (!top) return fail(chat_reading_error(std::move(top.error()), shown));
  // The message and part limits make sense only for a list. For any other top value the long text
  // check looks at the value itself, and only after that is its type refused.
  const bool is_list = top->is_array();
  if (is_list && sizes.messages > kMostChatFileMessages)
    return fail(too_big_chat("it has more than " + group_thousands(kMostChatFileMessages) + " messages"));
  if (is_list && sizes.too_many_parts)
    return fail(too_big_chat("a message has more than " + group_thousands(kMostMessageParts) + " parts"));
  if (sizes.long_text || (!is_list && has_long_text(*top)))
    return fail(
        too_big_chat("a text in it is longer than " + group_thousands(kLongestFileText) + " characters"));
  if (!is_list) return fail(unreadable_chat(json_invalid_type(*top, "a sequence"), shown));
  if (sizes.unreadable) return fail(unreadable_chat(std::move(*sizes.unreadable), shown));
  return {};
}

// Messages reach the sink one at a time, so those before a bad one have already been taken when
// this fails, and the caller must be ready to discard them. The count, part and text limits aren't
// tested here; run check_chat_file first, as read_chat_file does.
Result<void> read_chat_messages(std::string_view bytes, std::string_view shown, const ChatMessageSink& sink) {
  // A message's own refusal, and the sink's (the library's, while storing),
  // pass as they are.
  std::optional<Error> refused;
  auto top = parse_json_streaming_elements(
      bytes,
      [&](nlohmann::json element) -> Result<void> {
        auto message = chat_message_from_element(element);
        Result<void> taken =
            message ? sink(std::move(*message)) : fail(unreadable_chat(std::move(message.error()), shown));
        // A copy is set aside because the parser's returned error goes through chat_reading_error,
        // which would call even a storage failure of the sink an unreadable chat.
        if (!taken) refused = taken.error();
        return taken;
      },
      JsonBudget{kChatFileHeldBudget});
  // Must come before the check of `top`, for the same reason.
  if (refused) return fail(std::move(*refused));
  if (!top) return fail(chat_reading_error(std::move(top.error()), shown));
  if (!top->is_array()) return fail(unreadable_chat(json_invalid_type(*top, "a sequence"), shown));
  return {};
}

// Parses the bytes twice, so that the list starts to grow only after the whole file has passed the
// limits.
Result<std::vector<ChatMessage>> read_chat_file(std::string_view bytes, std::string_view shown) {
  WQ_CHECK(check_chat_file(bytes, shown));
  std::vector<ChatMessage> messages;
  WQ_CHECK(read_chat_messages(bytes, shown, [&](ChatMessage message) -> Result<void> {
    messages.push_back(std::move(message));
    return {};
  }));
  return messages;
}

// A missing chat is normal and leaves `chat` unset, but a chat that is there and can't be read, is
// too big or fails its check refuses the whole import, even though the annotations were read.
Result<DiskAnnotations> read_disk_annotations(const std::filesystem::path& path) {
  if (path.empty()) return fail("Pick an annotations file to import.");
  const auto name = file_name_text(path);
  // Refused by name before anything is read, so the user is told which file to pick and doesn't
  // get a parsing error.
  if (name && name->size() >= kChatSuffix.size() && name->ends_with(kChatSuffix))
    return fail("That's the chat that goes with an annotations file: pick the annotations file beside it.");
  const std::string shown = home_relative(path.string());
  WQ_TRY(const std::string bytes, read_annotations_bytes(path, shown));
  DiskAnnotations read;
  WQ_TRY(read.file, parse_annotations_bytes(bytes));

  const auto chat_path = chat_file_beside(path);
  if (!chat_path) return read;
  std::error_code error;
  // With an error code this call doesn't throw. A missing file, a folder and a path that can't be
  // examined all count as having no chat.
  if (!std::filesystem::is_regular_file(*chat_path, error) || error) return read;
  const std::string chat_shown = home_relative(chat_path->string());
  auto chat_bytes = read_regular_file(*chat_path, kMostChatFileBytes);
  if (!chat_bytes) return fail(std::move(chat_bytes.error()).context("read " + chat_shown));
  if (!*chat_bytes)
    return fail(too_big_chat("it holds more than " + group_thousands(kMostChatFileBytes) + " bytes"));
  // Checks the bytes while they are still in place; the next line moves them into the result,
  // unparsed, together with the path to show in later messages.
  WQ_CHECK(check_chat_file(**chat_bytes, chat_shown));
  read.chat = ChatFile{std::move(**chat_bytes), chat_shown};
  return read;
}

}  // namespace wq
