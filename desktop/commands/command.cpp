/*
 * Carries one call from the channel to its single answer and then lets go of its payload. Answers
 * from a body and from the destructor pass through the same atomic flag, so the first one wins.
 * The payload's variant also tells raw calls from JSON ones, and releasing it keeps that kind.
 */
#include "desktop/commands/command.h"

#include <utility>

#include "core/base/give_back_memory.h"

namespace wq {

std::string Answer::text() const {
  if (shared_texts.empty()) return bytes;
  size_t length = 0;
  for (const auto& part : shared_texts) length += part->size();
  std::string joined;
  joined.reserve(length);
  for (const auto& part : shared_texts) joined += *part;
  return joined;
}

CommandCall::CommandCall(std::string name, nlohmann::json payload, Headers headers, Respond respond)
    : name_(std::move(name)),
      payload_(std::move(payload)),
      headers_(std::move(headers)),
      respond_(std::move(respond)),
      answered_(std::make_unique<std::atomic<bool>>(false)) {}

CommandCall::CommandCall(std::string name, std::string raw_payload, Headers headers, Respond respond)
    : name_(std::move(name)),
      payload_(std::move(raw_payload)),
      headers_(std::move(headers)),
      respond_(std::move(respond)),
      answered_(std::make_unique<std::atomic<bool>>(false)) {}

// The source is left with a null flag and a count of 0, so its destructor sends no answer and
// counts no bytes twice.
CommandCall::CommandCall(CommandCall&& other) noexcept
    : name_(std::move(other.name_)),
      payload_(std::move(other.payload_)),
      headers_(std::move(other.headers_)),
      respond_(std::move(other.respond_)),
      answered_(std::move(other.answered_)),
      wire_bytes_(std::exchange(other.wire_bytes_, 0)) {}

CommandCall::~CommandCall() {
  if (answered_ && !*answered_) answer(Answer::error("The command " + name_ + " ended without an answer."));
  release_payload();
}

void CommandCall::release_payload() {
  if (std::holds_alternative<std::string>(payload_))
    payload_ = std::string();
  else
    payload_ = nlohmann::json();
  // Runs after the payload is replaced, so its memory is already freed. Zeroing the count makes a
  // second release, such as the destructor's, report 0.
  give_back_memory_after(std::exchange(wire_bytes_, 0));
}

const std::string& CommandCall::bytes() const {
  static const std::string empty;
  const auto* raw = std::get_if<std::string>(&payload_);
  return raw ? *raw : empty;
}

const std::string* CommandCall::header(const std::string& lower_name) const {
  auto found = headers_.find(lower_name);
  return found == headers_.end() ? nullptr : &found->second;
}

void CommandCall::answer(Answer answer) {
  // The exchange returns the earlier value, so of two threads answering at once only one goes on
  // to respond.
  if (!answered_ || answered_->exchange(true)) return;
  if (respond_) respond_(std::move(answer));
}

EventSink& CommandContext::events() const {
  static NoEvents none;
  return env_.events ? *env_.events : none;
}

std::string CommandContext::not_ready_sentence() {
  return "The library didn't open, so Wrenquill can't do that. Set the library aside or "
         "restart Wrenquill.";
}

}  // namespace wq
