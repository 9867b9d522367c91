/*
 * Cuts a tool's error text into lines, picks from the end those with something visible in them,
 * and joins the picked ones in their original order. The home folder is replaced only after the
 * join, so the blank test and the line count work on the tool's own bytes. Until the join the
 * lines are views into the caller's text, which must stay alive for the call.
 */
#include "core/process/stderr_tail.h"

#include <cstdlib>
#include <vector>

namespace wq {

namespace {

// Blank: empty or only white space. Child output is mostly ASCII; the
// Unicode spaces that occur in practice (no-break, ideographic, the en/em
// family) are recognised in their UTF-8 form too.
bool is_blank(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size()) {
    const auto byte = static_cast<unsigned char>(line[at]);
    if (byte == ' ' || (byte >= '\t' && byte <= '\r')) {
      ++at;
      continue;
    }
    const auto rest = line.substr(at);
    if (rest.starts_with("\xC2\xA0") || rest.starts_with("\xC2\x85")) {
      at += 2;
      continue;
    }
    // Two continuation bytes are read below, so a sequence cut off at the end of the line counts
    // as visible text.
    if (rest.size() >= 3) {
      const auto b1 = static_cast<unsigned char>(rest[1]);
      const auto b2 = static_cast<unsigned char>(rest[2]);
      // The UTF-8 forms of U+2000 to U+200A, U+2028, U+2029 and U+202F.
      const bool general =
          byte == 0xE2 && b1 == 0x80 && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF);
      const bool other = (byte == 0xE2 && b1 == 0x81 && b2 == 0x9F) ||
                         (byte == 0xE3 && b1 == 0x80 && b2 == 0x80) ||
                         (byte == 0xE1 && b1 == 0x9A && b2 == 0x80);
      if (general || other) {
        at += 3;
        continue;
      }
    }
    return false;
  }
  return true;
}

// `from` must not be empty: an empty match would leave `at` where it is and the loop would never
// end. The search resumes behind each match, so inserted text is not searched again.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    const auto found = text.find(from, at);
    out.append(text.substr(at, found == std::string_view::npos ? std::string_view::npos : found - at));
    if (found == std::string_view::npos) return out;
    out.append(to);
    at = found + from.size();
  }
}

}  // namespace

std::string stderr_tail(std::string_view text, std::size_t count) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto newline = text.find('\n');
    auto line = text.substr(0, newline);
    // A carriage return belongs to the line ending only when a line feed follows; a final "last\r"
    // keeps it.
    if (newline != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  std::vector<std::string_view> taken;
  for (auto it = lines.rbegin(); it != lines.rend() && taken.size() < count; ++it)
    if (!is_blank(*it)) taken.push_back(*it);
  std::string out;
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
    if (!out.empty()) out += '\n';
    out += *it;
  }
  return hide_home_dir(out);
}

std::string hide_home_dir(std::string_view text) {
  std::string out(text);
  const char* home_value = std::getenv("HOME");
  if (!home_value) return out;
  std::string home(home_value);
  while (!home.empty() && (home.back() == '/' || home.back() == '\\')) home.pop_back();
  if (home.empty()) return out;
  out = replace_all(out, home, "~");
  std::string forward = home;
  for (auto& c : forward)
    if (c == '\\') c = '/';
  if (forward != home) out = replace_all(out, forward, "~");
  return out;
}

}  // namespace wq
