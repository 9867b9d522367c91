#pragma once
// The fuzz targets' check: a broken property stops the run at once, so the
// fuzzer keeps the input that broke it.

inline void require(bool condition) {
  if (!condition) __builtin_trap();
}
