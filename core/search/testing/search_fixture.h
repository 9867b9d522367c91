#pragma once
// A real library file for search tests: VODs placed in the library order,
// transcript lines whose words are spaced evenly, chat messages, and a short
// written form of search answers to compare with.

#include <cstdint>
#include <string>
#include <vector>

#include "core/search/search_library.h"
#include "core/vods/testing/row_fixture.h"

namespace wq::testing {

class SearchLibrary {
 public:
  // A VOD of the channel at the given library position.
  int64_t add_vod(const std::string& platform_id, const std::string& channel, int64_t position);
  // A transcript line starting at `start`, each word `per_word` seconds long;
  // returns the segment id.
  int64_t add_line(int64_t vod, double start, const std::string& text, double per_word = 0.5);
  int64_t add_chat(int64_t vod, double time, const std::string& author, const std::string& text,
                   const std::string& color = "");

  RowLibrary rows;
};

// One hit: "<vod> speech|chat <time>-<end> <lines> <parts>", marked parts in
// [brackets], chat with "<author>: " before the parts.
std::string show_hit(const SearchHit& hit);
std::vector<std::string> show_hits(const SearchAnswer& answer);

}  // namespace wq::testing
