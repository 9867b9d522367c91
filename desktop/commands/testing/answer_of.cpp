/*
 * Runs a call directly or through the dispatcher and blocks until its callback has fulfilled the
 * promise, so a test gets the answer as a plain return value.
 */
#include "desktop/commands/testing/answer_of.h"

#include <future>

namespace wq::testing {
namespace {

// The answer as the tests read it: a JSON text the command keeps is in
// `bytes`, as any other written text.
Answer as_read(Answer answer) {
  // The text is taken before the shared texts are cleared, so tests can compare `bytes` however
  // the command wrote it.
  if (!answer.shared_texts.empty()) {
    answer.bytes = answer.text();
    answer.shared_texts.clear();
  }
  return answer;
}

// `answered` comes before `call` and so is destroyed after it: a call dropped unanswered still has
// a live promise to answer into. The callback keeps `this`, so the object must not move.
struct PendingCall {
  std::promise<Answer> answered;
  CommandCall call;

  PendingCall(std::string name, nlohmann::json payload)
      : call(std::move(name), std::move(payload), {},
             [this](Answer answer) { answered.set_value(as_read(std::move(answer))); }) {}
  PendingCall(std::string name, std::string bytes, Headers headers)
      : call(std::move(name), std::move(bytes), std::move(headers),
             [this](Answer answer) { answered.set_value(as_read(std::move(answer))); }) {}
};

}  // namespace

Answer answer_of(const CommandSpec& spec, const CommandEnv& env, std::string name, nlohmann::json payload) {
  PendingCall pending(std::move(name), std::move(payload));
  run_command(spec, env, pending.call);
  return pending.answered.get_future().get();
}

Answer raw_answer_of(const CommandSpec& spec, const CommandEnv& env, std::string name, std::string bytes,
                     ::wq::Headers headers) {
  PendingCall pending(std::move(name), std::move(bytes), std::move(headers));
  run_command(spec, env, pending.call);
  return pending.answered.get_future().get();
}

Answer dispatched_answer(CommandDispatcher& dispatcher, std::string name, nlohmann::json payload) {
  // `name` is copied, not moved, because the error below still needs it.
  PendingCall pending(name, std::move(payload));
  if (!dispatcher.invoke_handler(pending.call)) return Answer::error("no command is named " + name);
  return pending.answered.get_future().get();
}

}  // namespace wq::testing
