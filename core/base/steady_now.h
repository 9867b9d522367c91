#pragma once
// The steady clock as a seam: what throttles or times out by the clock takes
// one, so its tests move time by hand instead of sleeping.

#include <chrono>
#include <functional>

namespace wq {

using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

}  // namespace wq
