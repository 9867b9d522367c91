// Fuzzes the query language with arbitrary bytes: parsing and compiling never
// crash, every tree keeps its invariants, and no compiled word carries
// anything but letters and digits, so nothing typed can reach the full-text
// engine as its own syntax.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/base/fold_text.h"
#include "core/search/query.h"
#include "core/search/query_compile.h"
#include "fuzz/fuzz_require.h"

namespace {

using wq::QueryNode;

void check_tree(const QueryNode& node) {
  switch (node.kind) {
    case QueryNode::Kind::any_of:
    case QueryNode::Kind::all_of:
      require(node.items.size() >= 2);
      for (const QueryNode& item : node.items) {
        require(item.kind != node.kind);
        check_tree(item);
      }
      break;
    case QueryNode::Kind::negation:
      require(node.items.size() == 1 && node.items[0].kind == QueryNode::Kind::phrase &&
              !node.items[0].prefix);
      check_tree(node.items[0]);
      break;
    case QueryNode::Kind::phrase:
      require(!wq::fold_text(node.text).empty());
      break;
    case QueryNode::Kind::filter:
      break;
  }
}

void check_words(const std::vector<wq::PhrasePattern>& patterns) {
  for (const wq::PhrasePattern& pattern : patterns) {
    require(!pattern.words.empty());
    for (const std::string& word : pattern.words) {
      require(!word.empty());
      for (unsigned char c : word) require(c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto prepared = wq::prepare_query(text, std::nullopt);
  if (!prepared) {
    require(!prepared.error().empty());
    return 0;
  }
  if (!prepared->tree) return 0;
  check_tree(*prepared->tree);
  (void)wq::query_node_json(*prepared->tree).dump();  // throws on text that is not UTF-8
  auto alternatives = wq::compile_query(*prepared->tree);
  if (!alternatives) return 0;
  require(!alternatives->empty() && alternatives->size() <= wq::MAX_ALTERNATIVES);
  for (const wq::QueryAlternative& alternative : *alternatives) {
    check_words(alternative.required);
    check_words(alternative.excluded);
  }
  return 0;
}
