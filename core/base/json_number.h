#pragma once
// A finite double written as the JSON library's dump writes it, byte for
// byte, for answers written straight as text: its digits and their layout
// ("90.0", "0.0001", "1e+16", "-0.0").

namespace wq {

// The most bytes write_json_number writes, and the room it needs.
inline constexpr int kJsonNumberRoom = 32;

// Writes `value`, which must be finite, at `out` (kJsonNumberRoom bytes of
// room) and answers the end. Times of chat and marks are mostly whole
// microseconds: those are written without the library's digit search,
// which gives the same digits for them (see the .cpp); any other value is
// written by the library itself.
char* write_json_number(char* out, double value);

}  // namespace wq
