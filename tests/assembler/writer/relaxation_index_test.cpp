// The indexes of relaxation against plain scans, over random values and changes, with counts that
// are and are not powers of two: a search must never read a node that covers no position.

#include "assembler/writer/relaxation_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace kel {
namespace {

// Odd sizes such as 63, 65 and 511 leave the last nodes of a tree only partly covered, and a count
// of 1 leaves nothing to branch on.
constexpr uint32_t counts[] = {1, 2, 3, 63, 64, 65, 100, 511, 1000};
// Fewer than the largest count, so there many positions keep their starting values to the end,
// while in the small ones each position is changed many times over.
constexpr uint32_t changes = 300;

// The first position at or after `from` whose value passes, or `none`.
template <typename Passes>
uint32_t scan(uint32_t count, uint32_t from, const Passes& passes) {
  // `from` may equal `count`: the loop then never runs and the answer is `none`. The tests draw
  // `from` below `count + 1` to reach that case.
  for (uint32_t at = from; at < count; ++at) {
    if (passes(at)) return at;
  }
  // The searches of the other indexes are compared with this value too, so they must report a
  // failed search by the same number.
  return FirstAbove::none;
}

// Made from values, all lowest, or lowest but for some raised ones.
FirstAbove first_index(uint32_t count, uint32_t start, std::vector<int32_t>& values,
                       std::mt19937& random) {
  // `start` picks the constructor, and `values` is filled to mirror it, since the caller goes on
  // using it as the model.
  if (start == 0) {
    for (int32_t& value : values) value = static_cast<int32_t>(random() % 9) - 4;
    return FirstAbove{values};
  }
  std::vector<uint32_t> raised;
  // `raised` stays empty unless `start` is 2; then it begins with position 0 and goes on in steps
  // of 1 to 5.
  for (uint32_t at = 0; at < count && start == 2; at += 1 + random() % 5) raised.push_back(at);
  std::fill(values.begin(), values.end(), FirstAbove::lowest);
  for (const uint32_t at : raised) values[at] = FirstAbove::highest;
  return start == 1 ? FirstAbove{count, FirstAbove::lowest}
                    : FirstAbove{count, raised, FirstAbove::highest};
}

// Over some of the positions, values that are set and erased, searched for a value unlike each.
TEST(RelaxationIndex, FirstUnlikeFindsWhatAScanFinds) {
  std::mt19937 random{4};
  // Cannot collide with a real value, as those are 0 to 2.
  constexpr uint32_t erased = UINT32_MAX;
  for (const uint32_t count : counts) {
    std::vector<uint32_t> positions;
    // With a count of 1 the first position drawn may be 1 or 2, which leaves the list empty. The
    // loop below then must not run, because it takes a remainder by the list's size.
    for (uint32_t at = random() % 3; at < count; at += 1 + random() % 3) positions.push_back(at);
    std::vector<uint32_t> values(count, erased);
    // The index is given positions only, so each must begin as if set to 0.
    for (const uint32_t at : positions) values[at] = 0;
    FirstUnlike index{positions};
    for (uint32_t step = 0; step < changes && !positions.empty(); ++step) {
      const uint32_t from = random() % (count + 1);
      const uint32_t value = random() % 3;
      // An erased position matches no search, whatever the value, and neither does one that was
      // never in `positions`.
      ASSERT_EQ(
          index.find(from, value),
          scan(count, from, [&](uint32_t i) { return values[i] != erased && values[i] != value; }))
          << count << " positions, from " << from << " unlike " << value;
      // Either change may meet an erased position: a set brings it back, a second erase must do
      // nothing.
      const uint32_t at = positions[random() % positions.size()];
      if (random() % 5 == 0) {
        values[at] = erased;
        index.erase(at);
      } else {
        values[at] = random() % 3;
        index.set(at, values[at]);
      }
    }
  }
}

TEST(RelaxationIndex, FirstAboveFindsWhatAScanFinds) {
  std::mt19937 random{1};
  for (const uint32_t count : counts) {
    for (uint32_t start = 0; start < 3; ++start) {
      std::vector<int32_t> values(count);
      FirstAbove index = first_index(count, start, values, random);
      // Searches before it changes anything, so the first search sees the index just as its
      // constructor left it.
      for (uint32_t step = 0; step < changes; ++step) {
        const uint32_t from = random() % (count + 1);
        // From -5 to 3, against drawn values from -4 to 4: -5 lets each of those pass, 3 only a 4.
        const int32_t bound = static_cast<int32_t>(random() % 9) - 5;
        ASSERT_EQ(index.find(from, bound),
                  scan(count, from, [&](uint32_t i) { return values[i] > bound; }))
            << count << " positions, start " << start << ", from " << from << " above " << bound;
        const uint32_t at = random() % count;
        values[at] =
            random() % 4 == 0 ? FirstAbove::lowest : static_cast<int32_t>(random() % 9) - 4;
        index.set(at, values[at]);
      }
    }
  }
}

TEST(RelaxationIndex, BoundSetsFindWhatAScanFinds) {
  std::mt19937 random{2};
  for (const uint32_t count : counts) {
    // Some positions begin with values, given at once.
    std::vector<uint32_t> values(count, 0);
    std::vector<std::pair<uint32_t, uint32_t>> initial;
    for (uint32_t at = 0; at < count; at += 1 + random() % 5) {
      // Values run from 0 to `bounds` inclusive, bounds from 0 to `bounds` - 1. A value of 3 is
      // above the bounds 0, 1 and 2; a 0 is above none, so giving it equals giving nothing.
      values[at] = random() % (FirstAboveBound::bounds + 1);
      initial.emplace_back(at, values[at]);
    }
    FirstAboveBound index{count, initial};
    for (uint32_t step = 0; step < changes; ++step) {
      const uint32_t at = random() % count;
      values[at] = random() % 3 == 0 ? 0 : random() % (FirstAboveBound::bounds + 1);
      index.set(at, values[at]);
      const uint32_t from = random() % (count + 1);
      const uint32_t bound = random() % FirstAboveBound::bounds;
      ASSERT_EQ(index.find(from, bound),
                scan(count, from, [&](uint32_t i) { return values[i] > bound; }))
          << count << " positions, from " << from << " above " << bound;
    }
  }
}

TEST(RelaxationIndex, PositionSetFindsWhatAScanFinds) {
  std::mt19937 random{3};
  // Sizes at and just past 64 and 64 * 64, and one past 64 cubed, 262144. In the last, at most 300
  // members leave long empty stretches to cross.
  for (const uint32_t count : {1u, 64u, 65u, 4096u, 4097u, 300000u}) {
    std::vector<bool> members(count, false);
    PositionSet set{count};
    for (uint32_t step = 0; step < changes; ++step) {
      const uint32_t at = random() % count;
      members[at] = random() % 2 == 0;
      set.assign(at, members[at]);
      const uint32_t from = random() % (count + 1);
      ASSERT_EQ(set.find(from), scan(count, from, [&](uint32_t i) { return members[i]; }))
          << count << " positions, from " << from;
    }
  }
}

// A stab reports each span over the position that is not hidden, and hides it.
TEST(RelaxationIndex, SpanStabsReportEachShownSpanOnce) {
  std::mt19937 random{4};
  constexpr uint32_t count = 200;
  std::vector<SpanStabs::span> spans;
  for (uint32_t owner = 0; owner < count; owner += 2) {
    const uint32_t first = random() % count;
    // The end is exclusive and lies from `first + 1` to `count`, so no span is empty: a `first` of
    // 199 gives 199 to 200.
    spans.push_back({first, first + 1 + static_cast<uint32_t>(random() % (count - first)), owner});
  }
  SpanStabs stabs{count, spans};
  std::vector<bool> hidden(count, false);
  for (uint32_t step = 0; step < changes; ++step) {
    const SpanStabs::span& shown = spans[random() % spans.size()];
    // The owner may be shown already; that must not make the next stab report it twice.
    stabs.show(shown.owner);
    hidden[shown.owner] = false;
    const uint32_t position = random() % count;
    std::vector<uint32_t> expected;
    for (const SpanStabs::span& it : spans) {
      if (it.first <= position && position < it.end && !hidden[it.owner]) {
        expected.push_back(it.owner);
      }
    }
    std::vector<uint32_t> found;
    stabs.stab(position, [&](uint32_t owner) { found.push_back(owner); });
    // The order of the reports is left open, but duplicates survive sorting, so a span reported
    // twice still fails.
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    ASSERT_EQ(found, expected) << "at " << position;
    // Mirrors the hiding done by the stab, after the comparison. Without it the next stab here
    // would expect the same owners again.
    for (const uint32_t owner : found) hidden[owner] = true;
  }
}

}  // namespace
}  // namespace kel
