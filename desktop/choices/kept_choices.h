#pragma once
// The page's kept choices: small text values under text keys that the page
// remembers across runs. Held in memory for the whole run and mirrored in
// `choices.json` in the application-data folder, rewritten whole on every
// real change (under a temporary name, then renamed into place).
//
// Thread-safe: every operation goes through the one lock, which is held
// while the file is written so writes never interleave.

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/base/error.h"

namespace wq {

class CommandRegistry;

inline constexpr std::size_t max_choice_key_bytes = 100;
inline constexpr std::size_t max_choice_value_bytes = 4096;
inline constexpr std::size_t max_choices = 200;

using ChoiceMap = std::map<std::string, std::string>;  // byte order of keys

class KeptChoices {
 public:
  KeptChoices(std::filesystem::path path, ChoiceMap choices)
      : path_(std::move(path)), choices_(std::move(choices)) {}

  // Reads `choices.json` at `path`. A missing or unreadable file starts
  // empty silently; text that isn't JSON or isn't an object starts empty
  // with one line on `diagnostics`. Members that aren't text, or break the
  // limits, are skipped; at most the first 200 keys in byte order are kept.
  static std::shared_ptr<KeptChoices> load(std::filesystem::path path, std::FILE* diagnostics = stderr);

  ChoiceMap all() const;
  // Keeps a choice and rewrites the file. An equal value changes nothing and
  // writes nothing. A failed write keeps the new value in memory and answers
  // the system's error text.
  Result<void> keep(const std::string& key, const std::string& value);

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  mutable std::mutex mutex_;
  ChoiceMap choices_;
};

// The file's text: "{", one member per line indented by two spaces, members
// in key order separated by ",", a line break and "}" (no final line break).
std::string choices_file_text(const ChoiceMap& choices);

// kept_choices and keep_choice.
void register_choice_commands(CommandRegistry& registry);

}  // namespace wq
