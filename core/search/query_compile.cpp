/*
 * Flattens a query tree into a list of alternatives by walking it recursively. A phrase, a
 * negation or a filter gives a list of one; an OR puts its items' lists end to end, and an AND
 * pairs each alternative so far with each one of the next item through merge. The first message
 * met, from a filter value or the limit on alternatives, ends the walk and is returned in place of
 * a list.
 */
#include "core/search/query_compile.h"

#include <algorithm>

#include "core/base/fold_text.h"

namespace wq {
namespace {

using Compiled = std::expected<std::vector<QueryAlternative>, QueryMessage>;

QueryMessage too_many() {
  return "This search has more than " + std::to_string(MAX_ALTERNATIVES) + " alternatives; use fewer ORs.";
}

QueryAlternative merge(const QueryAlternative& a, const QueryAlternative& b) {
  QueryAlternative merged = a;
  merged.required.insert(merged.required.end(), b.required.begin(), b.required.end());
  merged.excluded.insert(merged.excluded.end(), b.excluded.begin(), b.excluded.end());
  merged.authors.insert(merged.authors.end(), b.authors.begin(), b.authors.end());
  // Both time bounds must hold, so the later after: and the earlier before: win: after:10m
  // after:20m gives 1200.
  if (b.after) merged.after = a.after ? std::max(*a.after, *b.after) : *b.after;
  if (b.before) merged.before = a.before ? std::min(*a.before, *b.before) : *b.before;
  // Sources add up instead of narrowing: in:audio in:chat searches both, where an intersection
  // would leave nothing.
  if (b.sources) {
    merged.sources =
        a.sources ? SearchSources{a.sources->audio || b.sources->audio, a.sources->chat || b.sources->chat}
                  : *b.sources;
  }
  return merged;
}

Compiled compile_filter(const QueryNode& node) {
  QueryAlternative alternative;
  // A filter with no value yet gives an alternative without conditions, so merging it changes
  // nothing.
  if (node.value.empty()) return std::vector{alternative};
  switch (node.key) {
    case FilterKey::from:
      alternative.authors = split_author_list(node.value);
      break;
    case FilterKey::in: {
      auto sources = parse_in_value(node.value);
      if (!sources) return std::unexpected(std::move(sources.error()));
      alternative.sources = *sources;
      break;
    }
    // The window belongs to the whole query and is carried in PreparedQuery, so it sets nothing
    // here.
    case FilterKey::within:
      break;
    case FilterKey::after:
    case FilterKey::before: {
      const auto seconds = parse_time_value(node.value);
      if (!seconds) return std::unexpected(time_value_message(node.key));
      (node.key == FilterKey::after ? alternative.after : alternative.before) = *seconds;
      break;
    }
  }
  return std::vector{alternative};
}

Compiled compile(const QueryNode& node) {
  switch (node.kind) {
    case QueryNode::Kind::phrase: {
      QueryAlternative alternative;
      alternative.required.push_back({fold_text(node.text), node.prefix});
      return std::vector{alternative};
    }
    case QueryNode::Kind::negation: {
      QueryAlternative alternative;
      // front() relies on the tree's rule that a negation holds exactly one phrase.
      alternative.excluded.push_back({fold_text(node.items.front().text), false});
      return std::vector{alternative};
    }
    case QueryNode::Kind::filter:
      return compile_filter(node);
    case QueryNode::Kind::any_of: {
      std::vector<QueryAlternative> all;
      for (const QueryNode& item : node.items) {
        auto alternatives = compile(item);
        if (!alternatives) return alternatives;
        if (all.size() + alternatives->size() > MAX_ALTERNATIVES) return std::unexpected(too_many());
        all.insert(all.end(), alternatives->begin(), alternatives->end());
      }
      return all;
    }
    case QueryNode::Kind::all_of:
      break;
  }
  // Starts from one empty alternative, the neutral element of merge; from an empty list the
  // product would stay empty.
  std::vector<QueryAlternative> product(1);
  for (const QueryNode& item : node.items) {
    auto alternatives = compile(item);
    if (!alternatives) return alternatives;
    // Checked before building, so no oversized list is allocated: six two-way ORs give 64 and
    // pass, a seventh would give 128.
    if (product.size() * alternatives->size() > MAX_ALTERNATIVES) return std::unexpected(too_many());
    std::vector<QueryAlternative> next;
    next.reserve(product.size() * alternatives->size());
    for (const QueryAlternative& a : product)
      for (const QueryAlternative& b : *alternatives) next.push_back(merge(a, b));
    product = std::move(next);
  }
  return product;
}

}  // namespace

std::expected<std::vector<QueryAlternative>, QueryMessage> compile_query(const QueryNode& tree) {
  return compile(tree);
}

}  // namespace wq
