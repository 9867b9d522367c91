/*
 * Turns signature texts into the argument shapes the registry checks calls against, and back into
 * text. Both directions use the table `kind_names`, so a kind added there can be read and written
 * alike.
 */
#include "desktop/commands/testing/signature_text.h"

#include <cstdio>
#include <cstdlib>

namespace wq {

namespace {

struct KindName {
  std::string_view text;
  ArgKind kind;
};

constexpr KindName kind_names[] = {
    {"integer", ArgKind::integer}, {"unsigned", ArgKind::unsigned_integer},
    {"u32", ArgKind::u32},         {"number", ArgKind::number},
    {"f32", ArgKind::f32},         {"bool", ArgKind::boolean},
    {"text", ArgKind::text},       {"pair", ArgKind::pair},
    {"Doc", ArgKind::doc},         {"JobKind", ArgKind::job_kind},
};

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The question mark is taken off before the brackets, so `[integer]?` is an optional list of
// integers. The table is searched before the capital letter is tried, or `Doc` and `JobKind` would
// be read as records.
Result<ArgType> parse_type(std::string_view text) {
  ArgType type;
  text = trim(text);
  if (text.ends_with('?')) {
    type.optional = true;
    text.remove_suffix(1);
  }
  if (text.starts_with('[') && text.ends_with(']')) {
    type.list = true;
    text = text.substr(1, text.size() - 2);
  }
  for (const auto& name : kind_names) {
    if (name.text == text) {
      type.kind = name.kind;
      return type;
    }
  }
  if (!text.empty() && text.front() >= 'A' && text.front() <= 'Z') {
    type.kind = ArgKind::record;
    type.record_name = std::string(text);
    return type;
  }
  return fail("unknown argument kind \"" + std::string(text) + "\"");
}

// Records have no row in the table, so their own name stands unless a row matches. Brackets go on
// before the question mark, the reverse of how `parse_type` takes them off.
std::string kind_text(const ArgType& type) {
  std::string base = type.kind == ArgKind::record ? type.record_name : "";
  for (const auto& name : kind_names)
    if (type.kind == name.kind) base = std::string(name.text);
  if (type.list) base = "[" + base + "]";
  if (type.optional) base += "?";
  return base;
}

}  // namespace

Result<Signature> parse_signature(std::string_view text) {
  Signature signature;
  text = trim(text);
  if (text == "none") return signature;
  if (text == "raw") {
    signature.raw = true;
    return signature;
  }
  // Each round cuts one item off at the comma. `a: integer, b: u32?` gives `a` with a comma left
  // over, then `b` without one, which ends the loop. After a trailing comma one more round meets
  // an empty item and fails.
  for (bool more = !text.empty(); more;) {
    auto comma = text.find(',');
    auto item = trim(text.substr(0, comma));
    more = comma != std::string_view::npos;
    text = more ? text.substr(comma + 1) : std::string_view();
    auto colon = item.find(':');
    if (colon == std::string_view::npos || trim(item.substr(0, colon)).empty())
      return fail("an argument needs \"key: kind\", not \"" + std::string(item) + "\"");
    auto type = parse_type(item.substr(colon + 1));
    if (!type) return fail(type.error());
    signature.args.push_back({std::string(trim(item.substr(0, colon))), *type});
  }
  // Reached without arguments only when the trimmed text was empty, as each round adds one or
  // returns an error.
  if (signature.args.empty()) return fail("an empty signature; write \"none\"");
  return signature;
}

std::string signature_text(const Signature& signature) {
  if (signature.raw) return "raw";
  if (signature.args.empty()) return "none";
  std::string text;
  for (const auto& arg : signature.args) {
    if (!text.empty()) text += ", ";
    text += arg.key + ": " + kind_text(arg.type);
  }
  return text;
}

namespace testing {

// The shape is never marked test-only, so fixture commands register in either build.
ContractCommand shape(std::string name, Runs runs, std::string_view signature, bool answers_bytes) {
  auto parsed = parse_signature(signature);
  if (!parsed) {
    std::fprintf(stderr, "fixture command %s: %s\n", name.c_str(), parsed.error().text().c_str());
    std::abort();
  }
  return ContractCommand{std::move(name), runs, std::move(*parsed), false, answers_bytes};
}

}  // namespace testing
}  // namespace wq
