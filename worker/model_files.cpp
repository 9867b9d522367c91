/*
 * Lists the regular files of a model folder once, then picks the encoder, decoder, joiner and
 * token list from that list by name. A name must match exactly one file, and that file must not be
 * empty. The first problem found ends the search with its message, so a caller gets four paths or
 * none.
 */
#include "worker/model_files.h"

#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace wq {
namespace {

namespace fs = std::filesystem;

bool is_part_file(const std::string& name, std::string_view part) {
  if (!name.starts_with(part) || !name.ends_with(".onnx")) return false;
  // "encoder.onnx" or "encoder.int8.onnx", not "encoder_old.onnx".
  return name.size() == part.size() + 5 || name[part.size()] == '.';
}

}  // namespace

Result<ModelFiles> find_model_files(const fs::path& folder) {
  const std::string shown = home_relative(folder.string());
  std::error_code error;
  if (!fs::is_directory(folder, error)) return fail("The speech model folder " + shown + " is missing.");

  std::vector<fs::path> files;
  // A failed step sets the error and ends the loop, so the check after it tells a listing that
  // broke off from a complete one.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file(error)) files.push_back(it->path());
  if (error)
    return fail("The speech model folder " + shown +
                " can't be read: " + wq::system_error_phrase(error.value()) + ".");

  auto find = [&](std::string_view part, bool onnx) -> Result<fs::path> {
    std::optional<fs::path> found;
    // The scan goes on after a match to catch a second one. Folder order is unspecified, so taking
    // the first of "encoder.int8.onnx" and "encoder.fp16.onnx" could load a different model on
    // another machine.
    for (const auto& file : files) {
      const std::string name = file.filename().string();
      if (onnx ? !is_part_file(name, part) : name != part) continue;
      if (found)
        return fail("The speech model folder " + shown + " holds two " + std::string(part) +
                    " files: " + found->filename().string() + " and " + name + ".");
      found = file;
    }
    const std::string wanted = onnx ? std::string(part) + ".onnx" : std::string(part);
    if (!found) return fail("The speech model in " + shown + " is incomplete: " + wanted + " is missing.");
    // A failed size query returns the largest value, not 0, so the error needs its own test, after
    // the call has set it.
    if (fs::file_size(*found, error) == 0 || error)
      return fail("The speech model in " + shown + " is incomplete: " + found->filename().string() +
                  " is empty.");
    return *found;
  };

  ModelFiles model;
  // The order here decides which problem is reported when there are several: without an encoder
  // and a token list, the message names encoder.onnx.
  for (auto [part, onnx, into] :
       {std::tuple{"encoder", true, &model.encoder}, std::tuple{"decoder", true, &model.decoder},
        std::tuple{"joiner", true, &model.joiner}, std::tuple{"tokens.txt", false, &model.tokens}}) {
    auto file = find(part, onnx);
    if (!file) return fail(file.error());
    *into = *file;
  }
  return model;
}

}  // namespace wq
