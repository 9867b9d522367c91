#pragma once
// What the video and the audio decoder share: an FFmpeg child writing raw
// data to its standard output, a reader thread "decode" that cuts the
// stream into items and hands them over through a small bounded channel,
// and the registration that makes the program's exit kill the child.
//
// Dropping a decoder kills FFmpeg's process tree, closes the channel (a
// reader blocked on a full channel then ends) and ends the registration; it
// never waits for the reader, which ends on its own. A decoder is used by
// one thread at a time.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/channel.h"
#include "core/base/error.h"
#include "core/base/named_thread.h"
#include "core/base/unique_fd.h"
#include "core/process/child_process.h"
#include "core/process/child_registry.h"

namespace wq {

template <typename Item>
class DecoderProcess {
 public:
  // An ended decoder that never delivers anything.
  DecoderProcess() = default;
  DecoderProcess(ChildProcess child, Receiver<Item> items, ChildRegistration registration)
      : child_(std::move(child)), items_(std::move(items)), registration_(std::move(registration)) {}
  DecoderProcess(DecoderProcess&& other) noexcept
      : child_(std::exchange(other.child_, std::nullopt)),
        items_(std::move(other.items_)),
        registration_(std::move(other.registration_)) {}
  DecoderProcess& operator=(DecoderProcess&& other) noexcept {
    if (this != &other) {
      end();
      child_ = std::exchange(other.child_, std::nullopt);
      items_ = std::move(other.items_);
      registration_ = std::move(other.registration_);
    }
    return *this;
  }
  DecoderProcess(const DecoderProcess&) = delete;
  DecoderProcess& operator=(const DecoderProcess&) = delete;
  ~DecoderProcess() { end(); }

  // Waits up to `timeout` for the next item. `disconnected` means the
  // decoder has ended (end of its input, FFmpeg's error) and every item was taken.
  ReceiveStatus receive_for(std::optional<Item>& item, std::chrono::milliseconds timeout) {
    return items_.receive_for(item, timeout);
  }
  // The next item when one is ready, without waiting.
  ReceiveStatus try_receive(std::optional<Item>& item) {
    return receive_for(item, std::chrono::milliseconds(0));
  }
  // FFmpeg's process id; 0 for an empty decoder.
  pid_t pid() const { return child_ ? child_->pid() : 0; }

 private:
  void end() {
    if (child_) {
      kill_process_tree({child_->state()});
      child_.reset();
    }
    items_.close();
    registration_.end();
  }

  std::optional<ChildProcess> child_;
  Receiver<Item> items_;
  ChildRegistration registration_;
};

// A started FFmpeg with its standard output, and its standard input when
// it was asked for.
struct DecoderChild {
  ChildProcess process;
  UniqueFd output;
  UniqueFd input;
};

// Starts `ffmpeg` with `arguments`, standard input empty (or a pipe with
// `with_input`), standard output a pipe (asked to hold `pipe_bytes` when not
// 0) and standard error inherited. Fails with the context "run <ffmpeg>"
// (the home folder as "~") when it can't start, or "ffmpeg's output" without
// its pipe.
Result<DecoderChild> spawn_decoder_child(const std::filesystem::path& ffmpeg,
                                         const std::vector<std::string>& arguments, int pipe_bytes = 0,
                                         bool with_input = false);

// Reads from `fd` until `size` bytes arrived, the pipe ended or a read
// failed; answers the bytes read.
std::size_t read_fully(int fd, void* buffer, std::size_t size);

// The stack of every thread "decode".
inline constexpr std::size_t DECODE_THREAD_STACK = 2 * 1024 * 1024;

// Starts the decoder: FFmpeg, then thread "decode" running `read(pipe,
// sender)` over a channel of `capacity` items, then the registration. With
// `input`, FFmpeg's standard input is a pipe whose writing end goes there.
// Fails as `spawn_decoder_child` does, or with the system's error when the
// thread can't be created (FFmpeg is then killed).
template <typename Item>
Result<DecoderProcess<Item>> start_decoder_process(
    const std::filesystem::path& ffmpeg, const std::vector<std::string>& arguments, std::size_t capacity,
    std::function<void(UniqueFd pipe, Sender<Item> items)> read, int pipe_bytes = 0,
    UniqueFd* input = nullptr) {
  auto child = spawn_decoder_child(ffmpeg, arguments, pipe_bytes, input != nullptr);
  if (!child) return fail(std::move(child.error()));
  auto [sender, receiver] = make_channel<Item>(capacity);
  auto reader = [pipe = std::make_shared<UniqueFd>(std::move(child->output)), sender = std::move(sender),
                 read = std::move(read)]() mutable { read(std::move(*pipe), std::move(sender)); };
  if (auto started = start_detached_thread("decode", DECODE_THREAD_STACK, std::move(reader)); !started) {
    child->process.kill();
    return fail(std::move(started.error()));
  }
  ChildRegistration registration = child->process.register_child();
  if (input) *input = std::move(child->input);
  return DecoderProcess<Item>(std::move(child->process), std::move(receiver), std::move(registration));
}

}  // namespace wq
