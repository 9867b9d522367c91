#include "core/clips/item_tree.h"

#include <unordered_map>

namespace wq {

std::vector<ItemRow> order_items_as_tree(std::vector<ItemRow> rows) {
  std::vector<size_t> roots;
  std::unordered_map<int64_t, std::vector<size_t>> children;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].parent)
      children[*rows[i].parent].push_back(i);
    else
      roots.push_back(i);
  }
  std::vector<ItemRow> ordered;
  ordered.reserve(rows.size());
  // An explicit stack keeps a deep tree from exhausting the thread's stack.
  std::vector<size_t> stack(roots.rbegin(), roots.rend());
  while (!stack.empty()) {
    const size_t index = stack.back();
    stack.pop_back();
    if (rows[index].is_group()) {
      const auto found = children.find(rows[index].id);
      if (found != children.end()) {
        stack.insert(stack.end(), found->second.rbegin(), found->second.rend());
        children.erase(found);  // a group is expanded once, whatever the rows claim
      }
    }
    ordered.push_back(std::move(rows[index]));
  }
  return ordered;
}

}  // namespace wq
