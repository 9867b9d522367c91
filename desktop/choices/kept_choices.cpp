/*
 * Holds the page's choices in a map read from a JSON file, serves them through two commands, and
 * writes the whole map back when one changes. Loading always yields a usable object, empty when
 * the file gives nothing usable. From then on the map in memory is what both commands work from,
 * and the file is not read again. Writing builds its text by hand, so that its layout is fixed and
 * only the quoting is left to the JSON library.
 */
#include "desktop/choices/kept_choices.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/base/file_ops.h"
#include "core/base/utf8.h"
#include "desktop/commands/registry.h"

namespace wq {

namespace {

std::string quoted(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::shared_ptr<KeptChoices> KeptChoices::load(std::filesystem::path path, std::FILE* diagnostics) {
  ChoiceMap kept;
  std::ifstream file(path, std::ios::binary);
  std::ostringstream buffer;
  if (file) buffer << file.rdbuf();
  std::string text = buffer.str();
  if (!file || file.bad() || !is_valid_utf8(text))
    return std::make_shared<KeptChoices>(std::move(path), std::move(kept));

  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& error) {
    if (diagnostics)
      std::fprintf(diagnostics, "%s: unreadable, starting without: %s\n", path.c_str(), error.what());
    return std::make_shared<KeptChoices>(std::move(path), std::move(kept));
  }
  if (!parsed.is_object()) {
    if (diagnostics)
      std::fprintf(diagnostics, "%s: not an object of choices, starting without\n", path.c_str());
    return std::make_shared<KeptChoices>(std::move(path), std::move(kept));
  }
  // Walk in byte order of keys (the parsed object's own order), keeping the
  // first 200 eligible members.
  ChoiceMap ordered;
  for (const auto& [key, value] : parsed.items())
    if (value.is_string()) ordered[key] = value.get<std::string>();
  // Only members that fit use up one of the 200 places. An oversized one is passed over and the
  // walk goes on to the next key.
  for (const auto& [key, value] : ordered) {
    if (kept.size() >= max_choices) break;
    if (key.size() <= max_choice_key_bytes && value.size() <= max_choice_value_bytes)
      kept.emplace(key, value);
  }
  return std::make_shared<KeptChoices>(std::move(path), std::move(kept));
}

// Returns a copy, so callers can walk it after the lock is released while another thread keeps a
// choice.
ChoiceMap KeptChoices::all() const {
  std::lock_guard lock(mutex_);
  return choices_;
}

Result<void> KeptChoices::keep(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  auto refuse = [&] {
    return fail("a choice too long, or one too many, to keep (" + std::to_string(value.size()) +
                " bytes under a " + std::to_string(key.size()) + "-byte key)");
  };
  if (key.size() > max_choice_key_bytes || value.size() > max_choice_value_bytes) return refuse();
  auto found = choices_.find(key);
  if (found != choices_.end() && found->second == value) return {};
  // The count limits new keys only, so with 200 choices held an existing one can still be changed.
  if (found == choices_.end() && choices_.size() >= max_choices) return refuse();
  choices_[key] = value;

  // For choices.json this gives choices.tmp in the same folder, so the rename into place stays
  // within one file system.
  auto temporary = path_;
  temporary.replace_extension("tmp");
  return write_file_whole(real_file_ops(), path_, choices_file_text(choices_), {.temporary = temporary});
}

// The separator goes before each member, so none trails the last one. An empty map gives "{", a
// line break and "}".
std::string choices_file_text(const ChoiceMap& choices) {
  std::string text = "{";
  bool first = true;
  for (const auto& [key, value] : choices) {
    text += first ? "\n  " : ",\n  ";
    first = false;
    text += quoted(key) + ": " + quoted(value);
  }
  text += "\n}";
  return text;
}

void register_choice_commands(CommandRegistry& registry) {
  registry.add("kept_choices", [](CommandContext& context) -> Result<Answer> {
    auto choices = context.state<KeptChoices>();
    if (!choices) return fail(choices.error());
    // Starting from an object makes an empty map answer {} rather than null.
    nlohmann::json answer = nlohmann::json::object();
    for (const auto& [key, value] : (*choices)->all()) answer[key] = value;
    return Answer::of(std::move(answer));
  });
  registry.add("keep_choice", [](CommandContext& context) -> Result<Answer> {
    auto choices = context.state<KeptChoices>();
    if (!choices) return fail(choices.error());
    auto kept =
        (*choices)->keep(context.args().get<std::string>("key"), context.args().get<std::string>("value"));
    if (!kept) return fail(kept.error());
    return Answer::null();
  });
}

}  // namespace wq
