// Finds the ranges that hold an address, however they nest or overlap. The ranges are sorted by
// their start and read as a balanced tree, in which each node knows the highest end below it.

#pragma once

#include <algorithm>
#include <vector>

#include "object-library/core/types.h"

namespace qiv::dwarf {

struct address_range {
  qiv_vma low;
  qiv_vma high;  // just past the end

  bool contains(qiv_vma address) const { return low <= address && address < high; }
  qiv_size size() const { return high - low; }
};

// Each range carries a number, by which its owner is found.
class AddressIndex {
 public:
  void add(address_range range, size_t number) {
    if (range.low < range.high) nodes_.push_back({range, number, 0});
  }

  // To be called after the last `add`.
  void finish() {
    std::stable_sort(nodes_.begin(), nodes_.end(),
                     [](const Node& a, const Node& b) { return a.range.low < b.range.low; });
    note_highest_ends(nodes_);
  }

  // Calls `visit(range, number)` for each range that holds the address, lowest start first.
  template <typename Visitor>
  void visit_holders(qiv_vma address, Visitor visit) const {
    search(nodes_, address, visit);
  }

 private:
  struct Node {
    address_range range;
    size_t number;
    qiv_vma highest_end;
  };

  static qiv_vma note_highest_ends(std::span<Node> tree) {
    if (tree.empty()) return 0;
    const size_t middle = tree.size() / 2;
    Node& root = tree[middle];
    root.highest_end = std::max({root.range.high, note_highest_ends(tree.first(middle)),
                                 note_highest_ends(tree.subspan(middle + 1))});
    return root.highest_end;
  }

  template <typename Visitor>
  static void search(std::span<const Node> tree, qiv_vma address, Visitor& visit) {
    const size_t middle = tree.size() / 2;
    if (tree.empty() || tree[middle].highest_end <= address) return;
    const Node& root = tree[middle];
    search(tree.first(middle), address, visit);
    if (root.range.contains(address)) visit(root.range, root.number);
    if (root.range.low <= address) search(tree.subspan(middle + 1), address, visit);
  }

  std::vector<Node> nodes_;
};

}  // namespace qiv::dwarf
