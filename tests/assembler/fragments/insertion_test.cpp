// Places inside a frag where relaxation may insert bytes: what is measured across one is never
// taken as fixed, and an address counts what the places in front of it have been given.

#include "assembler/fragments/insertion.h"

#include <gmock/gmock.h>

#include <array>
#include <optional>
#include <vector>

#include "assembler/debug/code_position.h"
#include "assembler/fragments/fixup.h"
#include "assembler/fragments/subsection.h"
#include "assembler/symbols/symbol.h"
#include "tests/assembler/started_assembler.h"
#include "utility-library/scoped_value.h"

namespace kel {
namespace {

constexpr std::array<uint8_t, 2> two_bytes{0x90, 0x90};

class Insertions : public testing::Test {
 protected:
  static void SetUpTestSuite() { start_assembler_for_tests(); }

  // The first frag: two bytes, a place, four bytes and a place at its end. The second: two bytes.
  // The third is open.
  void SetUp() override {
    subseg_open(".places", 0);
    frags[0] = current_frag;
    frag_append_bytes(two_bytes);
    front_place = &frag_add_insertion(4, 1);
    frag_append_bytes(two_bytes);
    frag_append_bytes(two_bytes);
    end_place = &frag_add_insertion(4, 1);
    frags[1] = &next_frag();
    frag_append_bytes(two_bytes);
    frags[2] = &next_frag();
  }

  static frag& next_frag() {
    frag_close_as_fill(*current_frag);
    frag_new();
    return *current_frag;
  }

  std::array<frag*, 3> frags{};
  insertion* front_place = nullptr;
  insertion* end_place = nullptr;
};

TEST_F(Insertions, NoDistanceAcrossAPlaceIsFixed) {
  struct distance_case {
    size_t from_frag;
    kel_value from;
    size_t to_frag;
    kel_value to;
    std::optional<kel_value> while_read;
    std::optional<kel_value> once_joined;
  };
  const distance_case cases[] = {
      {0, 0, 0, 2, 2, 2},  // a position at a place lies in front of its bytes
      {0, 2, 0, 2, 0, 0},
      {0, 1, 0, 3, std::nullopt, std::nullopt},
      {0, 2, 0, 3, std::nullopt, std::nullopt},
      {0, 3, 0, 0, std::nullopt, std::nullopt},
      {0, 3, 0, 6, 3, 3},
      {0, 6, 1, 0, std::nullopt, std::nullopt},  // the place at the end of the frag
      {0, 3, 1, 1, std::nullopt, std::nullopt},
      {1, 0, 2, 0, 2, std::nullopt},  // behind the last place, one region goes on
      {1, 1, 2, 0, 1, std::nullopt},
      {0, 0, 2, 0, std::nullopt, std::nullopt},
  };
  for (const bool joined : {false, true}) {
    const util::ScopedValue joining{frags_joined, joined};
    for (const distance_case& test : cases) {
      EXPECT_EQ(
          frag_position_distance(*frags[test.from_frag], test.from, *frags[test.to_frag], test.to),
          joined ? test.once_joined : test.while_read)
          << test.from_frag << ":" << test.from << " to " << test.to_frag << ":" << test.to
          << (joined ? ", joined" : "");
    }
  }
  EXPECT_EQ(frag_offset_fixed(*frags[0], *frags[1]), std::nullopt);
  EXPECT_EQ(frag_offset_fixed(*frags[1], *frags[2]), 2U);
}

TEST_F(Insertions, APlaceIsAVariablePartBetweenPositions) {
  EXPECT_EQ(gap_between({frags[0], 6}, {frags[1], 0}), code_gap::undecided);
  EXPECT_EQ(gap_between({frags[0], 2}, {frags[0], 2}), code_gap::none);
  EXPECT_EQ(gap_between({frags[1], 2}, {frags[2], 0}), code_gap::none);
}

// Only a comparison that the fixed bytes in between prove holds: the places may add to them.
TEST_F(Insertions, APlaceProvesOnlyWhatTheFixedBytesDo) {
  const frag& first = *frags[0];
  EXPECT_EQ(frag_offset_greater(first, 3, 3, first, 1, 1), 0U);
  EXPECT_EQ(frag_offset_greater(first, 3, 2, first, 1, 2), std::nullopt);  // may be equal
  EXPECT_EQ(frag_offset_greater(first, 2, 2, first, 1, 1), std::nullopt);  // no place between
  EXPECT_EQ(frag_offset_greater(first, 1, 1, first, 3, 3), std::nullopt);  // backwards
  EXPECT_EQ(frag_offset_greater(first, 3, 3, first, 1, 4), std::nullopt);  // past the place
  EXPECT_EQ(frag_offset_greater(*frags[1], 0, 0, first, 3, 3), kel_value{0} - 6);
}

TEST_F(Insertions, AnAddressCountsTheBytesInsertedInFrontOfIt) {
  frag& first = *frags[0];
  first.address = 0x100;
  front_place->size = 3;
  end_place->size = 1;
  first.inserted = 4;
  symbol& at_place = label_at(current_section, {&first, 2});
  symbol& behind_place = label_at(current_section, {&first, 3});
  symbol& full = symbol_make_full(label_at(current_section, {&first, 6}));
  const fixup& field = fixup_new_symbol(&first, 3, 1, nullptr, 0, false, qiv::QIV_RELOC_8);

  EXPECT_EQ(frag_inserted_before(first, 2), 0U);
  EXPECT_EQ(frag_inserted_before(first, 3), 3U);
  EXPECT_EQ((frag_position{&first, 2}).address(), 0x102U);
  EXPECT_EQ((frag_position{&first, 6}).address(), 0x109U);
  EXPECT_EQ(field.address(), 0x106U);
  EXPECT_EQ(S_GET_VALUE(at_place), 0x102U);
  EXPECT_EQ(S_GET_VALUE(behind_place), 0x106U);
  EXPECT_EQ(S_GET_VALUE(full), 0x109U);
}

// With branch padding nearly every instruction has a place, so one frag holds very many.
TEST_F(Insertions, AFragHoldsManyPlaces) {
  struct made {
    const frag* fragment;
    const insertion* place;
  };
  std::vector<made> places;
  for (uint32_t count = 0; count < 1000; ++count) {
    const insertion& place = frag_add_insertion(1, 1);
    places.push_back({current_frag, &place});
    frag_append_byte(0x90);
  }
  ASSERT_GT(places.back().fragment->insertion_count, 100U);
  const frag* fragment = nullptr;
  size_t index = 0;
  for (const made& each : places) {
    if (each.fragment != fragment) index = 0;
    fragment = each.fragment;
    const std::span<const insertion> own = frag_insertions(*fragment);
    ASSERT_LT(index, own.size());
    ASSERT_EQ(&own[index], each.place) << index;
    EXPECT_EQ(&insertion_number(insertion_number_of(*fragment, *each.place)), each.place);
    ++index;
  }
}

}  // namespace
}  // namespace kel
