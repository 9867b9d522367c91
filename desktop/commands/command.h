#pragma once
// One command of the page: its name, where it runs, what it reads, and its
// body; a call as the channel delivers it; and the answer a body gives.

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "core/base/error.h"
#include "core/base/events.h"
#include "desktop/commands/arguments.h"
#include "desktop/shell/managed_state.h"

namespace wq {

class Runtime;

// What a command answers: a JSON value (null for nothing), raw bytes, or the
// one sentence of an error. A long JSON answer may come already written as
// text, which every channel sends as it stands: its value tree would cost
// more to build and write than the reading that found it.
struct Answer {
  enum class Kind { json, raw, error };
  Kind kind = Kind::json;
  nlohmann::ordered_json value;  // Kind::json, keys in their written order
  std::string bytes;             // Kind::raw: the bytes; Kind::error: the sentence;
                                 // Kind::json: its text, once written
  // Kind::json: its text, the join of these texts in turn, written by the
  // command and kept by it for later calls, which the channels send from
  // where they are kept: an answer of megabytes copied on its way (or
  // joined from the parts the command keeps apart) cost more than the
  // command that found it.
  std::vector<std::shared_ptr<const std::string>> shared_texts;

  static Answer of(nlohmann::ordered_json value) { return {Kind::json, std::move(value), {}, {}}; }
  // One JSON value, written compactly in UTF-8 by the command itself.
  static Answer json_text(std::string text) { return {Kind::json, nullptr, std::move(text), {}}; }
  // The same, kept by the command, which doesn't change it any more.
  static Answer json_shared(std::shared_ptr<const std::string> text) {
    return {Kind::json, nullptr, {}, {std::move(text)}};
  }
  // The same, as the join of these texts.
  static Answer json_shared(std::vector<std::shared_ptr<const std::string>> texts) {
    return {Kind::json, nullptr, {}, std::move(texts)};
  }
  static Answer raw(std::string bytes) { return {Kind::raw, nullptr, std::move(bytes), {}}; }
  static Answer error(std::string sentence) { return {Kind::error, nullptr, std::move(sentence), {}}; }
  static Answer null() { return of(nullptr); }

  // Whether the bytes, the sentence or the JSON text is written.
  bool has_text() const { return !shared_texts.empty() || !bytes.empty(); }
  // The bytes, the sentence, or the JSON text once written, wherever it is
  // held (a copy).
  std::string text() const;
};

using Headers = std::map<std::string, std::string>;  // names in lower case

// A call of the page. The answer channel answers exactly once; a call dropped
// without an answer answers an error, so the page is never left waiting.
class CommandCall {
 public:
  using Respond = std::function<void(Answer)>;

  CommandCall(std::string name, nlohmann::json payload, Headers headers, Respond respond);
  CommandCall(std::string name, std::string raw_payload, Headers headers, Respond respond);
  CommandCall(CommandCall&&) noexcept;
  CommandCall& operator=(CommandCall&&) = delete;
  ~CommandCall();

  const std::string& name() const { return name_; }
  bool is_raw() const { return std::holds_alternative<std::string>(payload_); }
  // The JSON payload, or null for a raw-byte payload.
  const nlohmann::json* json() const { return std::get_if<nlohmann::json>(&payload_); }
  // The raw payload; empty for a JSON payload.
  const std::string& bytes() const;
  const Headers& headers() const { return headers_; }
  // A header's value, or nothing.
  const std::string* header(const std::string& lower_name) const;

  // Answers the page; later answers are ignored.
  void answer(Answer answer);
  bool answered() const { return answered_ == nullptr || *answered_; }

  // How many bytes the call took on its way in (its frame or its body), as
  // the channel tells it; 0 when untold.
  std::size_t wire_bytes() const { return wire_bytes_; }
  void set_wire_bytes(std::size_t bytes) { wire_bytes_ = bytes; }
  // Lets go of the payload once nothing reads it any more; a large call's
  // pages go back to the system (give_back_memory.h). A dropped call does so
  // by itself.
  void release_payload();

 private:
  std::string name_;
  std::variant<nlohmann::json, std::string> payload_;
  Headers headers_;
  Respond respond_;
  std::unique_ptr<std::atomic<bool>> answered_;
  std::size_t wire_bytes_ = 0;
};

// The program's hooks into the shell that a few command bodies need. The
// shell fills them at start; unset hooks fail the command with a sentence.
struct ShellHooks {
  // Ends the event loop with this exit code (the exit sequence then runs).
  std::function<void(int)> exit_loop;
  // Shows the item in the system's file manager, selected.
  std::function<Result<void>(const std::filesystem::path&)> reveal_item;
  // Opens the file with the system's default program for it.
  std::function<Result<void>(const std::filesystem::path&)> open_item;
  // Writes one exit-trace line when exit tracing is on.
  std::function<void(std::string_view)> exit_trace;
};

// What a command body works with.
struct CommandEnv {
  ManagedState* state = nullptr;
  Runtime* runtime = nullptr;
  EventSink* events = nullptr;
  ShellHooks* shell = nullptr;
};

class CommandContext {
 public:
  CommandContext(const CommandEnv& env, CommandCall& call, Args args)
      : env_(env), call_(call), args_(std::move(args)) {}

  const Args& args() const { return args_; }
  const CommandCall& call() const { return call_; }
  const CommandEnv& env() const { return env_; }
  Runtime& runtime() const { return *env_.runtime; }
  EventSink& events() const;

  // Managed state of type T, or the error that the program isn't ready for
  // this command (the library failed to open, so the work never started).
  template <typename T>
  Result<std::shared_ptr<T>> state() const {
    std::shared_ptr<T> value = env_.state ? env_.state->get<T>() : nullptr;
    if (!value) return fail(not_ready_sentence());
    return value;
  }

  static std::string not_ready_sentence();

 private:
  const CommandEnv& env_;
  CommandCall& call_;
  Args args_;
};

using CommandBody = std::function<Result<Answer>(CommandContext&)>;

struct CommandSpec {
  std::string name;
  Runs runs = Runs::task;
  Signature signature;
  bool answers_bytes = false;
  CommandBody body;
};

}  // namespace wq
