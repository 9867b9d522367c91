/*
 * Gathers the configuration, the content security policy and the default window icon into one
 * value, on a thread whose stack size is set here and which the caller waits for. A separate
 * helper widens a policy's image sources by an avatar's origin.
 */
#include "desktop/config/app_context.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "desktop/config/avatar_origin.h"

namespace wq {

AppContext build_app_context() {
  return AppContext{app_config(), application_content_security_policy(), load_default_window_icon()};
}

AppContext build_app_context_on_thread() {
  struct Job {
    // The new thread writes into this local through a pointer, which holds only because the join
    // below comes before the result is read and the function returns.
    std::optional<AppContext> context;
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
  pthread_t thread;
  int error = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        pthread_setname_np(pthread_self(), "context");
        static_cast<Job*>(data)->context = build_app_context();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  // pthread_create returns its error code instead of setting errno.
  if (error != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(error));
    std::abort();
  }
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "creating the generated application context failed\n");
    std::exit(101);
  }
  return std::move(*job.context);
}

void add_avatar_origin(ContentSecurityPolicy& policy, const std::optional<std::string>& avatar_url) {
  if (!avatar_url) return;
  std::optional<std::string> origin = http_origin(*avatar_url);
  if (!origin) return;
  // add_source creates no directive that the policy does not have.
  policy.add_source("img-src", *origin);
}

}  // namespace wq
