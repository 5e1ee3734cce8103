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
  // Each node holds its size, then passes its sum on to the node above it, which lies behind it: a
  // node's sum is whole once the nodes in front of it have been passed.
  explicit SizeSums(const std::vector<kel_value>& sizes)
      : size_(sizes.size() + 1), tree_(std::make_unique_for_overwrite<kel_value[]>(size_)) {
    tree_[0] = 0;
    std::copy(sizes.begin(), sizes.end(), tree_.get() + 1);
    for (size_t at = 1; at < size_; ++at) {
      if (const size_t above = at + lowest_bit(at); above < size_) tree_[above] += tree_[at];
    }
  }

  void add(uint32_t index, kel_value change) {
    for (size_t at = size_t{index} + 1; at < size_; at += lowest_bit(at)) {
      tree_[at] += change;
    }
  }

  // The sum of the sizes before `index`.
  kel_value before(uint32_t index) const {
    kel_value sum = 0;
    for (size_t at = index; at != 0; at &= at - 1) sum += tree_[at];
    return sum;
  }

 private:
  static size_t lowest_bit(size_t at) { return at & (~at + 1); }

  size_t size_;
  std::unique_ptr<kel_value[]> tree_;
};

// A value for each position, and the first position from some on whose value exceeds a bound. The
// values are kept shifted to unsigned keys of the same order, so that the lowest is 0. The leaves
// are a power of two; of the nodes that cover only positions past the last, a search reads at most
// the first on each level, so only that one is kept, at 0.
class FirstAbove {
 public:
  static constexpr uint32_t none = UINT32_MAX;
  static constexpr int32_t lowest = INT32_MIN;
  static constexpr int32_t highest = INT32_MAX;

  FirstAbove(uint32_t count, int32_t initial) {
    allocate(count);
    if (initial == lowest) {
      for_each_level(
          [&](size_t first, size_t end) { std::fill(tree_.get() + first, tree_.get() + end, 0); });
      return;
    }
    std::fill_n(tree_.get() + leaves_, count, key(initial));
    build();
  }

  // The lowest value everywhere but at `raised`.
  FirstAbove(uint32_t count, std::span<const uint32_t> raised, int32_t value) {
    allocate(count);
    std::fill_n(tree_.get() + leaves_, count, 0);
    for (const uint32_t at : raised) tree_[leaves_ + size_t{at}] = key(value);
    build();
  }

  explicit FirstAbove(std::span<const int32_t> values) {
    const auto count = static_cast<uint32_t>(values.size());
    allocate(count);
    std::transform(values.begin(), values.end(), tree_.get() + leaves_, key);
    build();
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
    if (from >= count_) return none;
    const uint32_t above = key(bound);
    if (tree_[1] <= above) return none;  // nothing anywhere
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

  // Calls `each` with the nodes of each level, from the leaves up, that cover some position.
  template <typename Each>
  void for_each_level(const Each& each) const {
    for (size_t first = leaves_, end = leaves_ + size_t{count_}; first != 0;
         first /= 2, end = (end + 1) / 2) {
      each(first, end);
    }
  }

  // Room for a tree whose leaves are written next, with the first node past them on each level.
  void allocate(uint32_t count) {
    count_ = count;
    while (leaves_ < count) leaves_ *= 2;
    tree_ = std::make_unique_for_overwrite<uint32_t[]>(2 * size_t{leaves_});
    for_each_level([&](size_t first, size_t end) {
      if (end < 2 * first) tree_[end] = 0;
    });
  }

  // Fills the maxima above the leaves, a level at a time.
  void build() {
    for_each_level([&](size_t first, size_t end) {
      if (first == 1) return;
      for (size_t node = first; node < end; node += 2) {
        tree_[node / 2] = std::max(tree_[node], tree_[node + 1]);
      }
    });
  }

  // Whether the node's maximum changed.
  bool rise(size_t node) {
    const uint32_t highest_below = std::max(tree_[2 * node], tree_[2 * node + 1]);
    return std::exchange(tree_[node], highest_below) != highest_below;
  }

  uint32_t count_ = 0;
  uint32_t leaves_ = 1;
  std::unique_ptr<uint32_t[]> tree_;
};

// A set of positions, and the first of them from some on. Above the words of the positions, each
// level has a bit for each word below that is not empty, up to a level of one word, so a search
// climbs and descends only a few words.
class PositionSet {
 public:
  static constexpr uint32_t none = UINT32_MAX;

  PositionSet() : PositionSet(0) {}
  explicit PositionSet(uint32_t count) {
    size_t words = 0;
    do {
      words = (std::max<size_t>(count, 1) + word_bits - 1) / word_bits;
      levels_.emplace_back(words, 0);
      count = static_cast<uint32_t>(words);
    } while (words > 1);
  }

  void insert(uint32_t at) {
    for (std::vector<uint64_t>& words : levels_) {
      uint64_t& word = words[at / word_bits];
      const bool was_empty = word == 0;
      word |= bit(at);
      if (!was_empty) return;
      at /= word_bits;
    }
  }

  void erase(uint32_t at) {
    for (std::vector<uint64_t>& words : levels_) {
      uint64_t& word = words[at / word_bits];
      word &= ~bit(at);
      if (word != 0) return;
      at /= word_bits;
    }
  }

  void assign(uint32_t at, bool is_in) {
    if (is_in) {
      insert(at);
    } else {
      erase(at);
    }
  }

  bool contains(uint32_t at) const { return (levels_[0][at / word_bits] & bit(at)) != 0; }

  // For many positions at once: `insert_unmarked` each, then `mark_levels` once.
  void insert_unmarked(uint32_t at) { levels_[0][at / word_bits] |= bit(at); }
  void mark_levels() {
    for (size_t level = 1; level < levels_.size(); ++level) {
      const std::vector<uint64_t>& below = levels_[level - 1];
      std::vector<uint64_t>& words = levels_[level];
      std::fill(words.begin(), words.end(), 0);
      for (uint32_t at = 0; at < below.size(); ++at) {
        if (below[at] != 0) words[at / word_bits] |= bit(at);
      }
    }
  }

  // The first position at or after `from` in the set, or `none`.
  uint32_t find(uint32_t from) const { return find_on(0, from); }

 private:
  static constexpr uint32_t word_bits = 64;

  static uint64_t bit(uint32_t at) { return uint64_t{1} << (at % word_bits); }

  uint32_t find_on(size_t level, uint32_t from) const {
    const std::vector<uint64_t>& words = levels_[level];
    uint32_t word = from / word_bits;
    if (word >= words.size()) return none;
    uint64_t bits = words[word] & (~uint64_t{0} << (from % word_bits));
    if (bits == 0) {
      if (level + 1 == levels_.size()) return none;
      word = find_on(level + 1, word + 1);
      if (word == none) return none;
      bits = words[word];
    }
    return word * word_bits + static_cast<uint32_t>(std::countr_zero(bits));
  }

  std::vector<std::vector<uint64_t>> levels_;
};

// Values at some positions, and the first of those positions from some on whose value differs from
// a given one. Each node of a tree over the positions holds the least and the greatest value below
// it, so a node whose two are the value, or that holds none, is passed over whole.
class FirstUnlike {
 public:
  static constexpr uint32_t none = UINT32_MAX;

  FirstUnlike() = default;
  // The positions in increasing order, each with the value 0.
  explicit FirstUnlike(std::vector<uint32_t> positions) : positions_(std::move(positions)) {
    while (leaves_ < positions_.size()) leaves_ *= 2;
    least_.assign(2 * size_t{leaves_}, empty_least);
    greatest_.assign(2 * size_t{leaves_}, empty_greatest);
    std::fill_n(least_.begin() + leaves_, positions_.size(), 0);
    std::fill_n(greatest_.begin() + leaves_, positions_.size(), 0);
    for (size_t node = leaves_ - 1; node != 0; --node) rise(node);
  }

  // Of one of the positions.
  void set(uint32_t position, uint32_t value) { place(slot_of(position), value, value); }
  // The position keeps no value, and is found no more.
  void erase(uint32_t position) { place(slot_of(position), empty_least, empty_greatest); }

  // The first of the positions at or after `from` whose value is not `value`, or `none`.
  uint32_t find(uint32_t from, uint32_t value) const {
    if (is_uniform(1, value)) return none;
    const auto first = std::lower_bound(positions_.begin(), positions_.end(), from);
    if (first == positions_.end()) return none;
    size_t node = leaves_ + static_cast<size_t>(first - positions_.begin());
    if (!is_uniform(node, value)) return position_at(node);
    // Climb while the subtrees to the right hold only the value, then descend into the first.
    for (;;) {
      node >>= std::countr_one(node);
      if (node == 0) return none;
      ++node;
      if (!is_uniform(node, value)) break;
    }
    while (node < leaves_) node = 2 * node + (is_uniform(2 * node, value) ? 1 : 0);
    return position_at(node);
  }

 private:
  static constexpr uint32_t empty_least = UINT32_MAX;
  static constexpr uint32_t empty_greatest = 0;

  bool is_uniform(size_t node, uint32_t value) const {
    return least_[node] > greatest_[node] || (least_[node] == value && greatest_[node] == value);
  }

  size_t slot_of(uint32_t position) const {
    return static_cast<size_t>(std::lower_bound(positions_.begin(), positions_.end(), position) -
                               positions_.begin());
  }

  uint32_t position_at(size_t node) const { return positions_[node - leaves_]; }

  void place(size_t slot, uint32_t least, uint32_t greatest) {
    size_t node = leaves_ + slot;
    least_[node] = least;
    greatest_[node] = greatest;
    for (node /= 2; node != 0; node /= 2) rise(node);
  }

  void rise(size_t node) {
    least_[node] = std::min(least_[2 * node], least_[2 * node + 1]);
    greatest_[node] = std::max(greatest_[2 * node], greatest_[2 * node + 1]);
  }

  std::vector<uint32_t> positions_;
  size_t leaves_ = 1;
  std::vector<uint32_t> least_;
  std::vector<uint32_t> greatest_;
};

// A count of trailing zero bits for each position, and the first position from some on whose count
// exceeds a bound: one set of positions for each bound, made when a value first exceeds it.
class FirstAboveBound {
 public:
  static constexpr uint32_t none = PositionSet::none;
  static constexpr uint32_t bounds = 32;

  FirstAboveBound() : FirstAboveBound(0) {}
  explicit FirstAboveBound(uint32_t count) : count_(count), values_(count, 0) {}

  // With values at some positions, each given once, and 0 elsewhere: each set is filled and then
  // marked once, not climbed for each position.
  FirstAboveBound(uint32_t count, std::span<const std::pair<uint32_t, uint32_t>> values)
      : FirstAboveBound(count) {
    for (const auto& [at, value] : values) {
      const uint32_t bounded = std::min(value, bounds);
      while (above_.size() < bounded) above_.emplace_back(count_);
      values_[at] = static_cast<uint8_t>(bounded);
      for (uint32_t bound = 0; bound < bounded; ++bound) above_[bound].insert_unmarked(at);
    }
    for (PositionSet& above : above_) above.mark_levels();
  }

  // A value of 0 is above no bound.
  void set(uint32_t at, uint32_t value) {
    value = std::min(value, bounds);
    while (above_.size() < value) above_.emplace_back(count_);
    const uint32_t old = std::exchange(values_[at], static_cast<uint8_t>(value));
    for (uint32_t bound = value; bound < old; ++bound) above_[bound].erase(at);
    for (uint32_t bound = old; bound < value; ++bound) above_[bound].insert(at);
  }

  uint32_t at(uint32_t index) const { return values_[index]; }

  uint32_t find(uint32_t from, uint32_t bound) const {
    return bound < above_.size() ? above_[bound].find(from) : none;
  }

 private:
  uint32_t count_;
  std::vector<uint8_t> values_;
  std::vector<PositionSet> above_;  // of each bound, the positions whose values exceed it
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
// position are the ones among the spans that begin at or before it that end behind it. A span that
// was found stays hidden until its owner shows it again, so that a search finds each once.
class SpanStabs {
 public:
  struct span {
    uint32_t first;
    uint32_t end;  // past the last position
    uint32_t owner;
  };

  SpanStabs() : SpanStabs(0, {}) {}
  SpanStabs(uint32_t count, const std::vector<span>& spans)
      : begun_by_(size_t{count} + 1, 0),
        owners_(std::make_unique_for_overwrite<uint32_t[]>(spans.size())),
        ends_of_(std::make_unique_for_overwrite<int32_t[]>(spans.size())),
        slots_(std::make_unique_for_overwrite<uint32_t[]>(count)),
        ends_(0, FirstAbove::lowest) {
    for (const span& it : spans) ++begun_by_[it.first + 1];
    for (size_t i = 1; i < begun_by_.size(); ++i) begun_by_[i] += begun_by_[i - 1];
    // Placing each span moves the start of its group to the end, which is what `stab` reads.
    for (const span& it : spans) {
      const uint32_t at = begun_by_[it.first]++;
      owners_[at] = it.owner;
      ends_of_[at] = static_cast<int32_t>(it.end);
      slots_[it.owner] = at;
    }
    ends_ = FirstAbove{std::span{ends_of_.get(), spans.size()}};
  }

  // The owner of each span over the position that is not hidden, which it then is.
  template <typename Visit>
  void stab(uint32_t position, const Visit& visit) {
    const uint32_t begun = begun_by_[position];
    const auto after = static_cast<int32_t>(position);
    for (uint32_t at = ends_.find(0, after); at < begun; at = ends_.find(at + 1, after)) {
      ends_.set(at, FirstAbove::lowest);
      visit(owners_[at]);
    }
  }

  // Of an owner that has a span.
  void show(uint32_t owner) {
    const uint32_t at = slots_[owner];
    ends_.set(at, ends_of_[at]);
  }

 private:
  std::vector<uint32_t> begun_by_;      // the number of spans that begin at or before each position
  std::unique_ptr<uint32_t[]> owners_;  // in the order of the spans' first positions
  std::unique_ptr<int32_t[]> ends_of_;
  std::unique_ptr<uint32_t[]> slots_;  // of each owner's span
  FirstAbove ends_;                    // of the spans not hidden
};

}  // namespace kel
