/*
 * Writes small model folders to disk and checks that find_model_files returns the right paths or a
 * message with the expected words. The contents are single letters, since the search looks at
 * names and sizes and doesn't open the files.
 */
#include "worker/model_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/scoped_env.h"

namespace wq {
namespace {

TEST(ModelFilesTest, FindsTheFourFilesOrSaysWhichIsWrong) {
  // The first case also holds "encoder.int8.weights", which begins like an encoder but doesn't end
  // in ".onnx", so it must not count as a second one.
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;  // name, content
    const char* error;                                       // part of the message, or null when found
  } cases[] = {
      {"catalogue names",
       {{"encoder.int8.onnx", "e"},
        {"encoder.int8.weights", "w"},
        {"decoder.int8.onnx", "d"},
        {"joiner.int8.onnx", "j"},
        {"tokens.txt", "t"}},
       nullptr},
      {"plain names",
       {{"encoder.onnx", "e"}, {"decoder.onnx", "d"}, {"joiner.onnx", "j"}, {"tokens.txt", "t"}},
       nullptr},
      {"no tokens",
       {{"encoder.onnx", "e"}, {"decoder.onnx", "d"}, {"joiner.onnx", "j"}},
       "is incomplete: tokens.txt is missing"},
      {"a look-alike is not the joiner",
       {{"encoder.onnx", "e"}, {"decoder.onnx", "d"}, {"joiner_old.onnx", "j"}, {"tokens.txt", "t"}},
       "is incomplete: joiner.onnx is missing"},
      {"an empty file",
       {{"encoder.onnx", "e"}, {"decoder.onnx", ""}, {"joiner.onnx", "j"}, {"tokens.txt", "t"}},
       "is incomplete: decoder.onnx is empty"},
      {"two encoders",
       {{"encoder.int8.onnx", "e"},
        {"encoder.fp16.onnx", "e"},
        {"decoder.onnx", "d"},
        {"joiner.onnx", "j"},
        {"tokens.txt", "t"}},
       "holds two encoder files"},
  };
  for (const auto& c : cases) {
    // Each case gets its own folder: files of an earlier case would count as duplicates or fill a
    // gap that the case is about.
    testing::TempDir temp;
    for (const auto& [name, content] : c.files) testing::write_file(temp / name, content);
    auto found = find_model_files(temp.path());
    if (!c.error) {
      // An ASSERT leaves the whole test, because the lines below read the value; the cases after
      // it then don't run.
      ASSERT_TRUE(found) << c.name << ": " << found.error().text();
      EXPECT_EQ(found->tokens, temp / "tokens.txt");
      EXPECT_TRUE(found->encoder.filename().string().starts_with("encoder.")) << c.name;
      EXPECT_TRUE(found->joiner.filename().string().starts_with("joiner.")) << c.name;
    } else {
      ASSERT_FALSE(found) << c.name;
      // The leading colons are needed: inside wq, plain "testing" means the project's own
      // namespace with TempDir and write_file, not GoogleTest's.
      EXPECT_THAT(found.error().text(), ::testing::HasSubstr(c.error)) << c.name;
    }
  }
  // A folder that doesn't exist has its own message, compared here in full, unlike the "is
  // incomplete" ones for a folder that lacks a file.
  auto missing = find_model_files("/nonexistent/model");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "The speech model folder /nonexistent/model is missing.");
}

}  // namespace
}  // namespace wq
