/*
 * Starts an FFmpeg child whose standard output is a pipe, and fills buffers from a descriptor. The
 * spawn moves the process and the pipe ends into one DecoderChild, so the caller owns them
 * together.
 */
#include "player/decoder_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/process/tool_command.h"

namespace wq {

Result<DecoderChild> spawn_decoder_child(const std::filesystem::path& ffmpeg,
                                         const std::vector<std::string>& arguments, int pipe_bytes,
                                         bool with_input) {
  ToolCommand command = tool_command(ffmpeg);
  command.args(arguments)
      .stdin_to(with_input ? Stdio::pipe : Stdio::null)
      .stdout_to(Stdio::pipe)
      .stderr_to(Stdio::inherit);
  auto spawned = spawn_child(command);
  if (!spawned) return fail(std::move(spawned.error()).context("run " + home_relative(ffmpeg.string())));
  if (!spawned->stdout_pipe) {
    // The child already runs at this point, so it is killed before the error goes back.
    spawned->process.kill();
    return fail("ffmpeg's output");
  }
  // The system may refuse a larger pipe; the default then serves.
  if (pipe_bytes > 0) (void)::fcntl(spawned->stdout_pipe->get(), F_SETPIPE_SZ, pipe_bytes);
  UniqueFd input;
  if (with_input && spawned->stdin_pipe) input = std::move(*spawned->stdin_pipe);
  return DecoderChild{std::move(spawned->process), std::move(*spawned->stdout_pipe), std::move(input)};
}

std::size_t read_fully(int fd, void* buffer, std::size_t size) {
  auto* bytes = static_cast<std::byte*>(buffer);
  std::size_t got = 0;
  while (got < size) {
    // A pipe may deliver less than asked, so each read continues behind the bytes already there:
    // of 10 bytes, a first read of 4 leaves a request for 6 at offset 4.
    const ssize_t read = ::read(fd, bytes + got, size - got);
    if (read > 0) {
      got += static_cast<std::size_t>(read);
    } else if (read == 0 || errno != EINTR) {
      break;
    }
  }
  return got;
}

}  // namespace wq
