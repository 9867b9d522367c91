#pragma once
// The one error type of the program: a message (the system's, the database
// engine's or our own sentence) plus a chain of short context phrases added
// by each caller on the way out. Shown outermost context first, joined by ": ",
// e.g. "open the library at ~/.config/x/library.sqlite: disk I/O error".
//
// Errors are values: every fallible operation returns `Result<T>`; no
// exception crosses an interface.

#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace wq {

// What kind of failure this is, for callers that must tell them apart
// (a user's cancel is not a failure to report; a stale revision is refused;
// a link to a non-public place is refused for good, never retried; a
// transient failure may pass when the same question is asked again later).
enum class ErrorKind { failure, canceled, stale, not_public, transient };

class Error {
 public:
  Error() = default;
  explicit Error(std::string message, ErrorKind kind = ErrorKind::failure)
      : message_(std::move(message)), kind_(kind) {}

  // The error of a user's cancel, told apart from failures.
  static Error canceled() { return Error("canceled", ErrorKind::canceled); }
  // The error of a change made against an old revision.
  static Error stale(std::string message) { return Error(std::move(message), ErrorKind::stale); }
  // A link refused because it leads somewhere that isn't the public web.
  static Error not_public(std::string message) { return Error(std::move(message), ErrorKind::not_public); }
  // A failure worth asking again later (no answer, a busy or failing server).
  static Error transient(std::string message) { return Error(std::move(message), ErrorKind::transient); }
  // The error of a failed system call: a short phrase of ours for the errno
  // value ("it isn't there"), the value kept for callers that show it.
  static Error system(int errno_value);

  // Adds an outer context phrase ("run yt-dlp"); returns the error for chaining.
  Error& context(std::string phrase) & {
    contexts_.push_back(std::move(phrase));
    return *this;
  }
  Error&& context(std::string phrase) && {
    contexts_.push_back(std::move(phrase));
    return std::move(*this);
  }

  // The innermost message alone.
  const std::string& message() const { return message_; }
  // Context phrases, innermost first (the order they were added).
  const std::vector<std::string>& contexts() const { return contexts_; }
  ErrorKind kind() const { return kind_; }
  // The errno value of a failed system call; 0 for every other error.
  int system_errno() const { return system_errno_; }
  bool is_canceled() const { return kind_ == ErrorKind::canceled; }
  bool is_stale() const { return kind_ == ErrorKind::stale; }
  bool is_not_public() const { return kind_ == ErrorKind::not_public; }
  bool is_transient() const { return kind_ == ErrorKind::transient; }

  // The full text: outermost context first, then inward, the message last.
  std::string text() const;

 private:
  std::string message_;
  std::vector<std::string> contexts_;
  ErrorKind kind_ = ErrorKind::failure;
  int system_errno_ = 0;
};

// Why a system call failed, as a short lower-case phrase to follow the
// sentence of what failed ("the disk is full"); never the system's own text,
// which is written for programmers. Unknown values give their number.
std::string system_error_phrase(int errno_value);

// The error for a failed system call, from its errno value. The one way
// errno becomes an `Error`: callers add what they were doing as context.
inline Error system_error(int errno_value) {
  return Error::system(errno_value);
}
// The same for a file-system call's error code, which holds an errno value.
inline Error system_error(const std::error_code& code) {
  return Error::system(code.value());
}

template <typename T>
using Result = std::expected<T, Error>;

// The failure value to return: `return fail("That VOD is gone.");`
inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error error) {
  return std::unexpected<Error>(std::move(error));
}

// Adds a context phrase to the error of a result, passing values through.
template <typename T>
Result<T> with_context(Result<T> result, std::string phrase) {
  if (!result) result.error().context(std::move(phrase));
  return result;
}

// Shortens a path for messages: the home folder ($HOME) shows as "~", bytes that aren't UTF-8 as U+FFFD.
std::string home_relative(std::string_view path);

}  // namespace wq
