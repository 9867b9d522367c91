/*
 * Finds over-long texts in a parsed JSON value and words the figures that refusals quote. The
 * search keeps a stack of pointers into the caller's tree, so the tree must stay unchanged while
 * it runs. Strings and member names go through the same length check.
 */
#include "core/annotations/file_limits.h"

#include <string_view>
#include <vector>

#include "core/base/utf8.h"

namespace wq {

namespace {

bool long_text(std::string_view text) {
  // A UTF-8 character takes at least one byte, so 10,000 bytes or fewer can't hold too many
  // characters and counting is skipped.
  return text.size() > kLongestFileText && character_count(text) > kLongestFileText;
}

}  // namespace

std::string memory_budget_reason(std::size_t budget) {
  return "reading it would take more than " + group_thousands(budget >> 20) + " MiB of memory";
}

bool has_long_text(const nlohmann::json& value) {
  std::vector<const nlohmann::json*> pending{&value};
  while (!pending.empty()) {
    const nlohmann::json& here = *pending.back();
    pending.pop_back();
    if (here.is_string()) {
      if (long_text(here.get_ref<const std::string&>())) return true;
    } else if (here.is_array()) {
      // Pushed backwards, so the elements are looked at in order.
      for (auto element = here.rbegin(); element != here.rend(); ++element) pending.push_back(&*element);
    } else if (here.is_object()) {
      for (auto member = here.rbegin(); member != here.rend(); ++member) pending.push_back(&*member);
      for (auto member = here.begin(); member != here.end(); ++member)
        if (long_text(member.key())) return true;
    }
  }
  return false;
}

std::string group_thousands(std::uint64_t number) {
  const std::string digits = std::to_string(number);
  std::string grouped;
  grouped.reserve(digits.size() + digits.size() / 3);
  for (std::size_t index = 0; index < digits.size(); ++index) {
    // For 2000 the comma comes at index 1, with three digits left; `index > 0` keeps 100 from
    // becoming ",100".
    if (index > 0 && (digits.size() - index) % 3 == 0) grouped += ',';
    grouped += digits[index];
  }
  return grouped;
}

}  // namespace wq
