// The indexes that let a pass of relaxation visit only the frags that can change in it. Addresses
// are sums of sizes, kept in a Fenwick tree, so a growth moves everything behind it in one step.
// Frags that wait for a stretch of some kind are found by a search down a tree of maxima, and the
// branches that a growth may push out of reach by one over the ends of the spans that they jump.

#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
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

// A value for each position, and the first position from some on whose value exceeds a bound. The
// values are kept shifted to unsigned keys of the same order, so that the lowest is 0 and an empty
// tree is cleared memory.
class FirstAbove {
 public:
  static constexpr uint32_t none = UINT32_MAX;
  static constexpr int32_t lowest = INT32_MIN;
  static constexpr int32_t highest = INT32_MAX;

  FirstAbove(uint32_t count, int32_t initial) {
    if (initial == lowest) {
      size_for(count);
      tree_ = std::make_unique<uint32_t[]>(2 * size_t{leaves_});  // cleared in one step
      return;
    }
    allocate(count);
    std::fill_n(tree_.get() + leaves_, count, key(initial));
    build(count);
  }

  explicit FirstAbove(std::span<const int32_t> values) {
    const auto count = static_cast<uint32_t>(values.size());
    allocate(count);
    std::transform(values.begin(), values.end(), tree_.get() + leaves_, key);
    build(count);
  }

  void set(uint32_t index, int32_t value) {
    size_t node = leaves_ + size_t{index};
    const uint32_t wanted = key(value);
    if (tree_[node] == wanted) return;
    tree_[node] = wanted;
    // Above a node whose maximum stays, none changes.
    for (node /= 2; node != 0 && rise(node); node /= 2) {
    }
  }

  int32_t at(uint32_t index) const {
    return static_cast<int32_t>(tree_[leaves_ + size_t{index}] ^ sign_bit);
  }

  // The first position at or after `from` whose value is greater than `bound`, or `none`.
  uint32_t find(uint32_t from, int32_t bound) const {
    if (from >= leaves_) return none;
    const uint32_t above = key(bound);
    size_t node = leaves_ + size_t{from};
    if (tree_[node] > above) return from;
    // Climb while the subtrees to the right hold nothing greater, then descend into the first.
    for (;;) {
      node >>= std::countr_one(node);  // up to the first ancestor that is a left child
      if (node == 0) return none;
      ++node;
      if (tree_[node] > above) break;
    }
    while (node < leaves_) node = 2 * node + (tree_[2 * node] > above ? 0 : 1);
    return static_cast<uint32_t>(node - leaves_);
  }

 private:
  static constexpr uint32_t sign_bit = uint32_t{1} << 31;

  static uint32_t key(int32_t value) { return static_cast<uint32_t>(value) ^ sign_bit; }

  void size_for(uint32_t count) {
    while (leaves_ < count) leaves_ *= 2;
  }

  // Room for a tree whose first `count` leaves are written next: only what lies behind them on
  // each level is cleared.
  void allocate(uint32_t count) {
    size_for(count);
    tree_ = std::make_unique_for_overwrite<uint32_t[]>(2 * size_t{leaves_});
    tree_[0] = 0;
    for (size_t first = leaves_, end = leaves_ + size_t{count}; first != 0;
         first /= 2, end = (end + 1) / 2) {
      std::fill(tree_.get() + end, tree_.get() + 2 * first, 0);
    }
  }

  // Fills the maxima above the first `count` leaves, a level at a time.
  void build(uint32_t count) {
    for (size_t first = leaves_, end = leaves_ + size_t{count}; first > 1;
         first /= 2, end = (end + 1) / 2) {
      for (size_t node = first; node < end; node += 2) {
        tree_[node / 2] = std::max(tree_[node], tree_[node + 1]);
      }
    }
  }

  // Whether the node's maximum changed.
  bool rise(size_t node) {
    const uint32_t highest_below = std::max(tree_[2 * node], tree_[2 * node + 1]);
    return std::exchange(tree_[node], highest_below) != highest_below;
  }

  uint32_t leaves_ = 1;
  std::unique_ptr<uint32_t[]> tree_;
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

// Spans of positions, each with an owner, and the owners of those that hold a position. The spans
// are sorted by their first positions, with a tree of the maxima of their ends: those over a
// position are the ones among the spans that begin at or before it that end behind it.
class SpanStabs {
 public:
  struct span {
    uint32_t first;
    uint32_t end;  // past the last position
    uint32_t owner;
  };

  SpanStabs(uint32_t count, const std::vector<span>& spans)
      : begun_by_(size_t{count} + 1, 0), owners_(spans.size()), ends_(0, FirstAbove::lowest) {
    for (const span& it : spans) ++begun_by_[it.first + 1];
    for (size_t i = 1; i < begun_by_.size(); ++i) begun_by_[i] += begun_by_[i - 1];
    // Placing each span moves the start of its group to the end, which is what `stab` reads.
    std::vector<int32_t> ends(spans.size());
    for (const span& it : spans) {
      const uint32_t at = begun_by_[it.first]++;
      owners_[at] = it.owner;
      ends[at] = static_cast<int32_t>(it.end);
    }
    ends_ = FirstAbove{ends};
  }

  template <typename Visit>
  void stab(uint32_t position, const Visit& visit) const {
    const uint32_t begun = begun_by_[position];
    const auto after = static_cast<int32_t>(position);
    for (uint32_t at = ends_.find(0, after); at < begun; at = ends_.find(at + 1, after)) {
      visit(owners_[at]);
    }
  }

 private:
  std::vector<uint32_t> begun_by_;  // the number of spans that begin at or before each position
  std::vector<uint32_t> owners_;    // in the order of the spans' first positions
  FirstAbove ends_;
};

}  // namespace kel
