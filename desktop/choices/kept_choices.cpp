#include "desktop/choices/kept_choices.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "desktop/commands/registry.h"

namespace wq {

namespace {

bool valid_utf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t code = 0;
    if (byte < 0x80) {
      ++i;
      continue;
    } else if ((byte & 0xE0) == 0xC0) {
      extra = 1;
      code = byte & 0x1F;
    } else if ((byte & 0xF0) == 0xE0) {
      extra = 2;
      code = byte & 0x0F;
    } else if ((byte & 0xF8) == 0xF0) {
      extra = 3;
      code = byte & 0x07;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (code < least[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

std::string quoted(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string system_error_text(int error) {
  return std::strerror(error);
}

// Writes the whole text to `path`, creating or truncating it, and flushes it
// to disk so that the rename never exposes a half-written file.
Result<void> write_whole(const std::filesystem::path& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(system_error_text(errno));
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return fail(system_error_text(error));
    }
    written += static_cast<std::size_t>(n);
  }
  ::fsync(fd);
  if (::close(fd) != 0) return fail(system_error_text(errno));
  return {};
}

}  // namespace

std::shared_ptr<KeptChoices> KeptChoices::load(std::filesystem::path path, std::FILE* diagnostics) {
  ChoiceMap kept;
  std::ifstream file(path, std::ios::binary);
  std::ostringstream buffer;
  if (file) buffer << file.rdbuf();
  std::string text = buffer.str();
  if (!file || file.bad() || !valid_utf8(text))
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
  for (const auto& [key, value] : ordered) {
    if (kept.size() >= max_choices) break;
    if (key.size() <= max_choice_key_bytes && value.size() <= max_choice_value_bytes)
      kept.emplace(key, value);
  }
  return std::make_shared<KeptChoices>(std::move(path), std::move(kept));
}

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
  if (found == choices_.end() && choices_.size() >= max_choices) return refuse();
  choices_[key] = value;

  auto temporary = path_;
  temporary.replace_extension("tmp");
  if (auto written = write_whole(temporary, choices_file_text(choices_)); !written) return written;
  std::error_code error;
  std::filesystem::rename(temporary, path_, error);
  if (error) return fail(error.message());
  return {};
}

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
