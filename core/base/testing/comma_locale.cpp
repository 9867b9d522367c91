/*
 * Switches the whole process to a comma-decimal locale while an object lives, and puts the former
 * locale back when it ends.
 */
#include "core/base/testing/comma_locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>

namespace wq::testing {

CommaDecimalLocale::CommaDecimalLocale() {
  const char* current = std::setlocale(LC_ALL, nullptr);
  // Copied at once, since the next setlocale call may overwrite the text that current points to.
  previous_ = current ? current : "C";
  if (!std::setlocale(LC_ALL, kCommaDecimalLocale)) {
    ADD_FAILURE() << "the locale " << kCommaDecimalLocale << " isn't generated here: run ./dev setup";
    return;
  }
  char half[16];
  std::snprintf(half, sizeof half, "%.1f", 0.5);
  EXPECT_STREQ(half, "0,5") << kCommaDecimalLocale << " doesn't write a decimal comma";
}

CommaDecimalLocale::~CommaDecimalLocale() {
  std::setlocale(LC_ALL, previous_.c_str());
}

}  // namespace wq::testing
