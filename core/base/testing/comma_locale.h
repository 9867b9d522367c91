#pragma once
// Runs a test's code under a comma-decimal locale, as the program runs for a
// German user once GTK has set the locale from the environment. `./dev setup`
// generates the locale; without it the scope fails the test instead of
// letting it pass unchecked.

#include <string>

namespace wq::testing {

inline constexpr const char* kCommaDecimalLocale = "de_DE.UTF-8";

class CommaDecimalLocale {
 public:
  CommaDecimalLocale();
  ~CommaDecimalLocale();
  CommaDecimalLocale(const CommaDecimalLocale&) = delete;
  CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

 private:
  std::string previous_;
};

}  // namespace wq::testing
