#include "core/net/endpoints.h"

#include <mutex>

namespace wq {

namespace {

std::mutex& endpoints_mutex() {
  static std::mutex mutex;
  return mutex;
}

Endpoints& current() {
  static Endpoints record;
  return record;
}

}  // namespace

Endpoints endpoints() {
  std::lock_guard lock(endpoints_mutex());
  return current();
}

void set_endpoints(Endpoints replacement) {
  std::lock_guard lock(endpoints_mutex());
  current() = std::move(replacement);
}

}  // namespace wq
