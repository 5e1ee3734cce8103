// The indexes that let a pass of relaxation visit only the frags that can change in it. Addresses
// are sums of sizes, kept in a Fenwick tree, so a growth moves everything behind it in one step.
// Frags that wait for a stretch of some kind are found by a search down a tree of maxima, and the
// branches that a growth may push out of reach by a tree of the spans that they jump over.

#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "assembler/values.h"

namespace kel {

// The frags' sizes, and the address of each as the sum of the sizes before it.
class SizeSums {
 public:
  explicit SizeSums(const std::vector<kel_value>& sizes) : tree_(sizes.size() + 1, 0) {
    for (size_t i = 0; i < sizes.size(); ++i) {
      tree_[i + 1] += sizes[i];
      if (const size_t parent = (i + 1) + lowest_bit(i + 1); parent < tree_.size()) {
        tree_[parent] += tree_[i + 1];
      }
    }
  }

  void add(uint32_t index, kel_value change) {
    for (size_t at = size_t{index} + 1; at < tree_.size(); at += lowest_bit(at)) {
      tree_[at] += change;
    }
  }

  // The sum of the sizes before `index`.
  kel_value before(uint32_t index) const {
    kel_value sum = 0;
    for (size_t at = index; at != 0; at -= lowest_bit(at)) sum += tree_[at];
    return sum;
  }

 private:
  static size_t lowest_bit(size_t at) { return at & (~at + 1); }

  std::vector<kel_value> tree_;
};

// A value for each position, and the first position from some on whose value exceeds a bound.
class FirstAbove {
 public:
  static constexpr uint32_t none = UINT32_MAX;

  FirstAbove(uint32_t count, int32_t initial) {
    while (leaves_ < count) leaves_ *= 2;
    tree_.assign(2 * size_t{leaves_}, lowest);
    if (initial == lowest) return;
    for (uint32_t i = 0; i < count; ++i) tree_[leaves_ + i] = initial;
    for (size_t node = leaves_ - 1; node != 0; --node) rise(node);
  }

  void set(uint32_t index, int32_t value) {
    size_t node = leaves_ + size_t{index};
    if (tree_[node] == value) return;
    tree_[node] = value;
    // Above a node whose maximum stays, none changes.
    for (node /= 2; node != 0 && rise(node); node /= 2) {
    }
  }

  int32_t at(uint32_t index) const { return tree_[leaves_ + size_t{index}]; }

  // The first position at or after `from` whose value is greater than `bound`, or `none`.
  uint32_t find(uint32_t from, int32_t bound) const {
    if (from >= leaves_) return none;
    size_t node = leaves_ + size_t{from};
    if (tree_[node] > bound) return from;
    // Climb while the subtrees to the right hold nothing greater, then descend into the first.
    for (;;) {
      while (node % 2 == 1) {
        node /= 2;
        if (node == 0) return none;
      }
      ++node;
      if (tree_[node] > bound) break;
    }
    while (node < leaves_) node = tree_[2 * node] > bound ? 2 * node : 2 * node + 1;
    return static_cast<uint32_t>(node - leaves_);
  }

  static constexpr int32_t lowest = INT32_MIN;
  static constexpr int32_t highest = INT32_MAX;

 private:
  // Whether the node's maximum changed.
  bool rise(size_t node) {
    const int32_t highest_below = std::max(tree_[2 * node], tree_[2 * node + 1]);
    return std::exchange(tree_[node], highest_below) != highest_below;
  }

  uint32_t leaves_ = 1;
  std::vector<int32_t> tree_;
};

// For each position a list of positions, made from (owner, member) pairs in one counting sort.
class PositionLists {
 public:
  struct pair {
    uint32_t owner;
    uint32_t member;
  };

  PositionLists() = default;
  PositionLists(uint32_t count, const std::vector<pair>& pairs) : starts_(size_t{count} + 1, 0) {
    for (const pair& it : pairs) ++starts_[it.owner + 1];
    for (size_t i = 1; i < starts_.size(); ++i) starts_[i] += starts_[i - 1];
    members_.resize(pairs.size());
    std::vector<uint32_t> filled(starts_.begin(), starts_.end() - 1);
    for (const pair& it : pairs) members_[filled[it.owner]++] = it.member;
  }

  std::span<const uint32_t> of(uint32_t owner) const {
    if (owner + size_t{1} >= starts_.size()) return {};
    return {members_.data() + starts_[owner], members_.data() + starts_[owner + 1]};
  }

 private:
  std::vector<uint32_t> starts_;
  std::vector<uint32_t> members_;
};

// Spans of positions, each with an owner, and the owners of those that hold a position. Each span
// is kept in the few nodes of a segment tree that cover it exactly; the nodes above a position's
// leaf then hold every span over it.
class SpanStabs {
 public:
  struct span {
    uint32_t first;
    uint32_t end;  // past the last position
    uint32_t owner;
  };

  SpanStabs(uint32_t count, const std::vector<span>& spans) {
    while (leaves_ < count) leaves_ *= 2;
    starts_.assign(2 * size_t{leaves_} + 1, 0);
    for_each_node(spans, [&](size_t node, uint32_t) { ++starts_[node + 1]; });
    for (size_t node = 1; node < starts_.size(); ++node) starts_[node] += starts_[node - 1];
    owners_.resize(starts_.back());
    std::vector<uint32_t> filled(starts_.begin(), starts_.end() - 1);
    for_each_node(spans, [&](size_t node, uint32_t owner) { owners_[filled[node]++] = owner; });
  }

  template <typename Visit>
  void stab(uint32_t position, const Visit& visit) const {
    for (size_t node = leaves_ + size_t{position}; node != 0; node /= 2) {
      for (uint32_t i = starts_[node]; i != starts_[node + 1]; ++i) visit(owners_[i]);
    }
  }

 private:
  template <typename Each>
  void for_each_node(const std::vector<span>& spans, const Each& each) const {
    for (const span& it : spans) {
      for (size_t left = leaves_ + size_t{it.first}, right = leaves_ + size_t{it.end}; left < right;
           left /= 2, right /= 2) {
        if (left % 2 == 1) each(left++, it.owner);
        if (right % 2 == 1) each(--right, it.owner);
      }
    }
  }

  uint32_t leaves_ = 1;
  std::vector<uint32_t> starts_;  // of each node's owners
  std::vector<uint32_t> owners_;
};

}  // namespace kel
