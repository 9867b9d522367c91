#include "core/process/run_tool.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "core/base/channel.h"
#include "core/process/child_registry.h"
#include "core/process/pump_lines.h"
#include "core/process/stderr_tail.h"

namespace wq {

namespace {

struct TaggedLine {
  bool from_stderr = false;
  std::string text;
};

// Feeds one pipe's lines into the shared channel, tagged with the stream.
void pump_tagged(UniqueFd reader, bool from_stderr, Sender<TaggedLine> out) {
  auto [line_sender, line_receiver] = make_channel<std::string>();
  std::thread pump(pump_lines, std::move(reader), std::move(line_sender));
  while (auto line = line_receiver.receive()) {
    if (!out.send({from_stderr, std::move(*line)})) break;
  }
  line_receiver.close();
  pump.join();
}

void write_all(UniqueFd writer, std::string data) {
  // A child that ends before reading everything must not raise SIGPIPE in
  // this process: blocked here, the signal stays with this thread and dies
  // with it, and the write fails with EPIPE instead.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  std::string_view rest(data);
  while (!rest.empty()) {
    const ssize_t wrote = ::write(writer.get(), rest.data(), rest.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

void keep_tail(std::string& kept, std::string_view line, std::size_t limit) {
  if (!kept.empty()) kept += '\n';
  kept += line;
  if (kept.size() > limit) kept.erase(0, kept.size() - limit);
}

}  // namespace

std::string ToolRun::error_tail() const {
  return stderr_tail(stderr_text, 3);
}

Result<ToolRun> run_tool(ToolCommand command, const ToolRunOptions& options) {
  command.stdout_to(Stdio::pipe).stderr_to(Stdio::pipe);
  if (options.stdin_data) command.stdin_to(Stdio::pipe);
  auto spawned = spawn_child(command);
  if (!spawned) return fail(spawned.error());
  ChildRegistry& registry = options.registry ? *options.registry : child_registry();
  ChildProcess& child = spawned->process;
  ChildRegistration registration = child.register_child(registry);

  // Two pipes, each with a thread of its own, feeding one channel. The
  // stdin writer is a thread too, so a child that answers while it reads
  // never deadlocks against us.
  auto [sender, receiver] = make_channel<TaggedLine>();
  std::vector<std::thread> threads;
  threads.emplace_back(pump_tagged, std::move(*spawned->stdout_pipe), false, sender);
  threads.emplace_back(pump_tagged, std::move(*spawned->stderr_pipe), true, sender);
  sender.reset();
  if (options.stdin_data)
    threads.emplace_back(write_all, std::move(*spawned->stdin_pipe), *options.stdin_data);
  auto join_all = [&] {
    for (auto& thread : threads) thread.join();
  };

  ToolRun run;
  bool canceled = false;
  while (true) {
    if (options.cancel && options.cancel->load()) {
      canceled = true;
      break;
    }
    std::optional<TaggedLine> line;
    const auto got = receiver.receive_for(line, options.poll);
    if (got == ReceiveStatus::disconnected) break;
    if (got == ReceiveStatus::timeout) continue;
    if (line->from_stderr) {
      keep_tail(run.stderr_text, line->text, options.stderr_keep);
      if (options.on_stderr_line) options.on_stderr_line(line->text);
    } else if (options.on_stdout_line) {
      options.on_stdout_line(line->text);
    } else {
      run.stdout_lines.push_back(std::move(line->text));
    }
  }
  if (canceled) {
    child.kill();
    receiver.close();
    // A process that left the child's group may still hold a pipe open; the
    // readers own everything they use and end when it closes.
    for (auto& thread : threads) thread.detach();
    return fail(Error::canceled());
  }
  join_all();
  auto status = child.wait();
  if (!status)
    return fail(std::move(status.error()).context("wait for " + command.program().filename().string()));
  run.status = *status;
  return run;
}

}  // namespace wq
