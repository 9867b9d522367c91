/*
 * Ties both functions to LeakSanitizer through one macro, set only when the compiler defines
 * __SANITIZE_ADDRESS__; otherwise their bodies are empty.
 */
#include "core/base/leak_check.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define WQ_LEAK_CHECK 1
#endif

namespace wq {

void check_leaks_before_exit() {
#ifdef WQ_LEAK_CHECK
  __lsan_do_leak_check();
#endif
}

void keep_out_of_leak_check([[maybe_unused]] const void* block) {
#ifdef WQ_LEAK_CHECK
  __lsan_ignore_object(block);
#endif
}

}  // namespace wq
