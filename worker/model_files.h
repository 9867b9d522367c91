#pragma once
// The files of a NeMo transducer model in its folder: an encoder, a decoder
// and a joiner ONNX file ("encoder.onnx" or "encoder.<variant>.onnx", and so
// on) and "tokens.txt".

#include <filesystem>

#include "core/base/error.h"

namespace wq {

struct ModelFiles {
  std::filesystem::path encoder;
  std::filesystem::path decoder;
  std::filesystem::path joiner;
  std::filesystem::path tokens;
};

// Finds the model's files. Fails with a sentence naming the missing or
// doubtful file when the folder is missing, lacks a file, holds an empty
// one, or holds two files of one kind.
Result<ModelFiles> find_model_files(const std::filesystem::path& folder);

}  // namespace wq
