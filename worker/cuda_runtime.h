#pragma once
// Whether the ONNX Runtime this process loaded can run on an NVIDIA card.
// Asked for the CUDA provider without one, the speech engine quietly falls
// back to the processor; the application would then believe a slow run
// used the card, so the worker refuses instead and the application falls
// back to the processor worker itself.

#include "core/base/error.h"

namespace wq {

// Succeeds when ONNX Runtime's CUDA provider library lies beside the ONNX
// Runtime library that was loaded (that of the GPU add-on, put first on the
// library search path).
Result<void> check_cuda_runtime();

}  // namespace wq
