/*
 * Checks the catalogue's tables against the published page and the folder functions against small
 * trees in temporary folders. Because presence is judged by size alone, the tests can use files
 * with arbitrary or no real content. The page is parsed line by line into the same ModelFile form
 * as the catalogue, so both sides are compared field by field.
 */
#include "core/setup/model_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>

#include "core/base/white_space.h"
#include "core/setup/setup_sources.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

// The processor model is the published export: its files, sizes and
// digests, their total and the address they are fetched from are the ones on
// the page that publishes them (kept in docs/).
TEST(ModelCatalogue, TheProcessorModelIsThePublishedExport) {
  std::ifstream page(WRENQUILL_PUBLISHED_SPEECH_MODEL);
  ASSERT_TRUE(page) << WRENQUILL_PUBLISHED_SPEECH_MODEL;
  // Drops the thousands separators: "11,845,274" becomes 11845274. Text without a leading digit
  // leaves 0.
  const auto digits = [](std::string text) {
    std::erase(text, ',');
    std::uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
  };
  // For "`a.onnx`" the backticks are at 0 and 7, so 6 characters are taken from position 1.
  const auto between_backticks = [](const std::string& text) {
    const auto first = text.find('`');
    return text.substr(first + 1, text.find('`', first + 1) - first - 1);
  };
  std::vector<ModelFile> published;
  std::string base;
  std::uint64_t total = 0;
  for (std::string line; std::getline(page, line);) {
    if (line.starts_with("- base address:")) base = between_backticks(line);
    // The number starts at position 6 and ends at the next space.
    if (line.starts_with("Total ")) total = digits(line.substr(6, line.find(' ', 6) - 6));
    // Only table rows whose first cell opens with a backtick are files; this passes over other
    // lines, such as a table's heading.
    if (!line.starts_with("| `")) continue;
    std::vector<std::string> cells;
    // Starts after the leading bar and closes a cell at each further one, so "| `a` | 3 | `b` |"
    // gives three cells.
    for (std::size_t at = 1, next; (next = line.find('|', at)) != std::string::npos; at = next + 1)
      cells.emplace_back(trim_ascii_space(std::string_view(line).substr(at, next - at)));
    ASSERT_EQ(cells.size(), 3u) << line;
    // The page's columns are name, size and digest, while ModelFile takes the digest before the
    // size.
    published.push_back({between_backticks(cells[0]), between_backticks(cells[2]), digits(cells[1])});
  }
  const SpeechModel& model = cpu_speech_model();
  // Ends the test on a mismatch, since the loop below indexes both lists together.
  ASSERT_EQ(model.files.size(), published.size());
  for (std::size_t i = 0; i < published.size(); ++i) {
    EXPECT_EQ(model.files[i].name, published[i].name);
    EXPECT_EQ(model.files[i].size, published[i].size) << published[i].name;
    EXPECT_EQ(model.files[i].sha256, published[i].sha256) << published[i].name;
  }
  // The page's stated total is compared with the sum of the catalogue's sizes, which also catches
  // a row lost in parsing.
  EXPECT_EQ(model.total_size(), total);
  EXPECT_TRUE(model.downloadable());
  EXPECT_EQ(model.id, "parakeet-tdt-0.6b-v3-int8wo");
  EXPECT_EQ(model.name, "Parakeet TDT 0.6B v3 (int8)");
  const SetupSources product = default_setup_sources();
  // The page's address ends in a slash; the configured one doesn't, because the installer adds it
  // before each file name.
  EXPECT_EQ(product.model_url + "/", base);
  EXPECT_EQ(product.model.files.size(), model.files.size());

  EXPECT_EQ(gpu_speech_model().total_size(), 1'276'395'540u);
}

TEST(ModelFilesPresent, NamesAndSizesOnly) {
  const std::vector<ModelFile> files = {{"a.onnx", "", 3}, {"tokens.txt", "", 2}};
  struct Case {
    const char* what;
    std::string a;
    std::string tokens;
    bool present;
  };
  const Case cases[] = {
      {"exact sizes", "abc", "xy", true},
      {"damaged content, same size", "zzz", "??", true},
      {"one byte more", "abcd", "xy", false},
      {"one byte less", "abc", "x", false},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    testing::write_file(dir / "a.onnx", c.a);
    testing::write_file(dir / "tokens.txt", c.tokens);
    EXPECT_EQ(model_files_present(dir.path(), files), c.present) << c.what;
  }
  testing::TempDir dir;
  // Only the first of the two files exists here, and after that not even the folder does.
  testing::write_file(dir / "a.onnx", "abc");
  EXPECT_FALSE(model_files_present(dir.path(), files));
  EXPECT_FALSE(model_files_present(dir / "missing", files));
}

TEST(PruneModels, KeepsCatalogueModelsStagingFoldersAndFiles) {
  testing::TempDir dir;
  const auto models = dir / "models";
  // The last name is the beginning of a catalogue id, which shows that names are compared whole.
  for (const char* folder :
       {"parakeet-tdt-0.6b-v3-int8wo", "parakeet-tdt-0.6b-v3-fp16", ".parakeet-tdt-0.6b-v3-int8wo.partial",
        "old-model", "parakeet-tdt-0.6b-v3-int8"})
    testing::write_file(models / folder / "tokens.txt", "x");
  testing::write_file(models / "notes.txt", "keep");
  // Entries whose metadata can't be read are skipped, not the end of the pass.
  std::filesystem::create_symlink("loop", models / "loop");
  std::filesystem::create_symlink("missing", models / "dangling");
  prune_models(models);
  std::vector<std::string> left;
  // The listing doesn't follow links, so the broken ones appear in it too.
  for (const auto& entry : std::filesystem::directory_iterator(models))
    left.push_back(entry.path().filename());
  std::ranges::sort(left);
  EXPECT_EQ(left,
            (std::vector<std::string>{".parakeet-tdt-0.6b-v3-int8wo.partial", "dangling", "loop", "notes.txt",
                                      "parakeet-tdt-0.6b-v3-fp16", "parakeet-tdt-0.6b-v3-int8wo"}));
  prune_models(dir / "missing");  // does nothing
}

// A file of the size given without writing its bytes (the weights file is
// 854 MB; a sparse file holds it).
void sized_file(const std::filesystem::path& path, std::uint64_t size) {
  // resize_file needs an existing file, so an empty one is written first.
  testing::write_file(path, "");
  std::filesystem::resize_file(path, size);
}

TEST(TidySpeechModels, PrunesOnlyOnceTheProcessorModelIsComplete) {
  testing::TempDir root;
  const auto models = root / "models";
  testing::write_file(models / "old-model" / "x", "x");
  const auto& cpu = cpu_speech_model();
  // Stops one short of the end: three of the four files are in place and tokens.txt is missing, so
  // the first tidy must delete nothing.
  for (std::size_t i = 0; i + 1 < cpu.files.size(); ++i)
    sized_file(models / cpu.id / cpu.files[i].name, cpu.files[i].size);
  tidy_speech_models_at(root.path());
  EXPECT_TRUE(std::filesystem::exists(models / "old-model"));
  // Adds the last file, which completes the model and lets the second tidy delete the old folder.
  sized_file(models / cpu.id / cpu.files.back().name, cpu.files.back().size);
  tidy_speech_models_at(root.path());
  EXPECT_FALSE(std::filesystem::exists(models / "old-model"));
  EXPECT_TRUE(model_files_present(models / cpu.id, cpu.files));
}

}  // namespace
}  // namespace wq
