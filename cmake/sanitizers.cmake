# A build under the sanitizers, for a run of the whole suite that finds memory
# errors and undefined behaviour: configure a build folder of its own with
# -DWRENQUILL_SANITIZE=address,undefined. The tests then run with the leak
# checker's suppressions (cmake/sanitizer_leaks.supp: leaks inside libraries
# the program uses, which it can't free) and stop at the first undefined
# behaviour (nothing recovers from it), so such a run of the suite is green
# only when it is clean. The program and the worker end through _exit, which
# skips the leak check at exit: they run it themselves first
# (core/base/leak_check.h).
set(WRENQUILL_SANITIZE "" CACHE STRING
  "Sanitizers to build with, as -fsanitize= takes them (address,undefined); empty for none")

# What every test's environment adds: set on the C++ test programs and the
# page suites (whose programs inherit it).
set(WRENQUILL_TEST_ENVIRONMENT)
if(WRENQUILL_SANITIZE)
  add_compile_options(-fsanitize=${WRENQUILL_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${WRENQUILL_SANITIZE})
  # One variable only: a list would be split on its way through the test
  # discovery. Undefined behaviour already stops the program (no recover).
  set(WRENQUILL_TEST_ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/sanitizer_leaks.supp:print_suppressions=0")
endif()
