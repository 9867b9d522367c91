/*
 * Starts a detached pthread with a given stack size, handing it its name and body in one heap
 * block that the new thread frees.
 */
#include "core/base/named_thread.h"

#include <pthread.h>

#include <memory>

namespace wq {

namespace {

struct ThreadStart {
  std::string name;
  std::function<void()> body;
};

void* run_thread(void* raw) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
  ::pthread_setname_np(::pthread_self(), start->name.substr(0, 15).c_str());
  start->body();
  return nullptr;
}

}  // namespace

Result<void> start_detached_thread(std::string name, std::size_t stack_bytes, std::function<void()> body) {
  auto start = std::make_unique<ThreadStart>(ThreadStart{std::move(name), std::move(body)});
  pthread_attr_t attributes;
  if (const int error = ::pthread_attr_init(&attributes); error != 0) return fail(system_error(error));
  ::pthread_attr_setstacksize(&attributes, stack_bytes);
  ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  // Until creation succeeds the block is still owned here, so a failure frees it. After success
  // run_thread owns it and may already have deleted it, so it must not be read again.
  const int error = ::pthread_create(&thread, &attributes, run_thread, start.get());
  ::pthread_attr_destroy(&attributes);
  if (error != 0) return fail(system_error(error));
  (void)start.release();
  return {};
}

}  // namespace wq
