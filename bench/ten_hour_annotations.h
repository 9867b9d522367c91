/*
 * Builds the JSON text in one growing string, with no randomness, so each call returns the same
 * bytes. The lists are appended one after another, and each loop puts its comma before every
 * element but the first, which keeps the arrays valid JSON. Times are derived from the loop
 * counters, so every list spreads over the same 36,000 seconds.
 */
#pragma once
// The annotations file of a generated 10-hour VOD (15,000 lines of 10 words,
// 300 chapters, 1,000 highlights, a cast of 40, 600 stretches of activity),
// shared by the benchmarks that read and import it.

#include <string>

#include "core/base/number_text.h"

namespace wq::bench {

// Three decimals hold the times exactly enough: the finest steps below are hundredths, such as the
// 0.23 s between words.
inline std::string number(double value) {
  return wq::fixed_decimal(value, 3);
}

// The text goes into the JSON unescaped, so a word added here must hold no quote, backslash or
// control character. The picking below also counts on there being 20 entries.
inline const char* kWords[] = {"so",   "the",  "boss", "is",    "coming", "left", "watch",
                               "out",  "nice", "shot", "again", "what",   "was",  "that",
                               "chat", "you",  "see",  "this",  "run",    "okay"};

inline std::string ten_hour_annotations() {
  const int lines = 15'000;
  const double hours = 10 * 3600.0;
  std::string out = R"({"format":"wrenquill-annotations","version":1,)"
                    R"("source":{"platform":"twitch","id":"2100000000","channel":"somechannel",)"
                    R"("title":"Ten hours of play","duration":36000,"recorded_at":"2024-05-01T18:00:00Z"},)"
                    R"("produced":{"by":"bench","model":"large","at":"2024-05-02T00:00:00Z"},)"
                    R"("transcript":{"segments":[)";
  for (int line = 0; line < lines; ++line) {
    const double start = hours * line / lines;
    if (line) out += ',';
    out += R"({"start":)" + number(start) + R"(,"end":)" + number(start + 2.3) + R"(,"text":")";
    std::string words = "[";
    for (int word = 0; word < 10; ++word) {
      const char* text = kWords[(line * 7 + word * 3) % 20];
      out += word ? " " : "";
      out += text;
      // The last word runs from 2.07 to 2.27 s after the line's start, inside the line's 2.3 s.
      const double at = start + word * 0.23;
      if (word) words += ',';
      // Every word but the first carries its leading blank, so the word texts joined give the
      // line's text.
      words += R"({"text":")" + std::string(word ? " " : "") + text + R"(","start":)" + number(at) +
               R"(,"end":)" + number(at + 0.2) + "}";
    }
    out += R"(","words":)" + words + R"(],"speaker":")" + (line % 5 ? "host" : "guest") + "\"}";
  }
  out += R"(]},"chapters":[)";
  for (int chapter = 0; chapter < 300; ++chapter)
    out += std::string(chapter ? "," : "") + R"({"start":)" + number(chapter * 120.0) +
           R"(,"title":"AnnotatedChapter )" + std::to_string(chapter + 1) + R"(","icon":"flag"})";
  out += R"(],"highlights":[)";
  for (int highlight = 0; highlight < 1'000; ++highlight)
    out += std::string(highlight ? "," : "") + R"({"start":)" + number(highlight * 36.0) + R"(,"end":)" +
           number(highlight * 36.0 + 20) +
           R"(,"title":"A moment","kind":"funny","why":"they laughed",)"
           R"("cast":["Ann","Bo"]})";
  out += R"(],"cast":[)";
  for (int member = 0; member < 40; ++member)
    out += std::string(member ? "," : "") + R"({"name":"Player )" + std::to_string(member) +
           R"(","aliases":["P)" + std::to_string(member) + R"("],"role":"guest","player":"p)" +
           std::to_string(member) + R"(","account":{"platform":"twitch","login":"player_)" +
           std::to_string(member) + R"("},"streamer":"player-)" + std::to_string(member) + "\"}";
  out += R"(],"activity":[)";
  for (int stretch = 0; stretch < 600; ++stretch)
    out += std::string(stretch ? "," : "") + R"({"start":)" + number(stretch * 60.0) + R"(,"end":)" +
           number(stretch * 60.0 + 59) + R"(,"kind":"game","name":"Chess"})";
  out += R"(],"contexts":["pc","chess","ten-hours"]})";
  return out;
}

}  // namespace wq::bench
