// The expansion of places inside frags once relaxation has ended: the bytes that relaxation gave
// the places go in and the bytes behind them move back, while every position that the assembler
// keeps stays as it was and still finds its bytes: one behind a place lies behind the place's
// bytes, one at a place in front of them.

#include "assembler/writer/insertion_expansion.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "assembler/config/x86/branches/frag_data.h"
#include "assembler/debug/dwarf_lines.h"
#include "assembler/debug/line_steps.h"
#include "assembler/debug/line_views.h"
#include "assembler/fragments/fixup.h"
#include "assembler/fragments/insertion.h"
#include "assembler/fragments/subsection.h"
#include "assembler/listing/listing_records.h"
#include "assembler/listing_hooks.h"
#include "assembler/settings.h"
#include "assembler/shortcuts.h"
#include "assembler/symbols/cloning.h"
#include "assembler/symbols/labels.h"
#include "assembler/symbols/resolution.h"
#include "assembler/symbols/symbol_table.h"
#include "assembler/target_hooks.h"
#include "tests/assembler/started_assembler.h"
#include "tests/support/hex.h"
#include "utility-library/format.h"
#include "utility-library/scoped_value.h"

namespace kel {
namespace {

class InsertionExpansion : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    start_assembler_for_tests();
    md_begin();
  }
};

// What keeps a position: one of each kind, all made at the same place of the source.
struct holders {
  symbol* label;      // listed
  symbol* local;      // a mini record in the table
  symbol* temporary;  // a mini record in no table
  symbol* shadow;     // an old value of `label`, on no list
  fixup* fix;
  const listing_line* record;
  frag_position position;  // for a step of the line program
};

holders hold_here() {
  static int count = 0;
  ++count;
  symbol& label = symbol_define_label(util::format("here%d", count));
  holders made{
      .label = &label,
      .local = &symbol_define_label(util::format("Lhere%d", count)),
      .temporary = &temp_label_here(),
      .shadow = &symbol_clone(label, false),
      .fix = &fixup_new_symbol(current_frag, frag_current_offset(), 1, nullptr, 0, false,
                               qiv::QIV_RELOC_8),
      .position = current_position(),
  };
  listing_newline("here");
  made.record = &recorded_listing().lines.back();
  return made;
}

insertion& add_place(uint8_t room, uint8_t kind, uint8_t prefix) {
  insertion& place = frag_add_insertion(room, 0);
  x86::data_of(place).kind = kind;
  x86::data_of(place).pad_prefix_byte = prefix;
  return place;
}

// Relaxation's part: the sizes of the places and their sum.
void give_sizes(frag& fragment, const std::vector<uint8_t>& sizes) {
  ASSERT_EQ(fragment.insertion_count, sizes.size());
  uint16_t sum = 0;
  for (size_t index = 0; index < sizes.size(); ++index) {
    frag_insertions(fragment)[index].size = sizes[index];
    sum += sizes[index];
  }
  fragment.inserted = sum;
}

std::string bytes_of(const frag& fragment, size_t count) {
  return tests::to_hex(util::Bytes{fragment.literal(), count});
}

TEST_F(InsertionExpansion, BytesBehindAPlaceMoveBackByWhatItTookAndPositionsFollow) {
  const util::ScopedValue listing{settings.listing_options, listing_assembly};
  constexpr uint8_t prefixes = 0;
  constexpr uint8_t nops = 1;
  constexpr uint8_t fill_byte = 0xee;
  qiv::qiv_section* code = subseg_open(".text.expansion", 0);

  // The first frag: 10 11 [2 prefixes] 12 13 14 [1 no-op] 15 [nothing] 16 17, then an alignment.
  std::vector<holders> held;
  frag& first = *current_frag;
  held.push_back(hold_here());
  frag_append_bytes(std::array<uint8_t, 2>{0x10, 0x11});
  held.push_back(hold_here());
  add_place(4, prefixes, 0x2e);
  frag_append_byte(0x12);
  held.push_back(hold_here());
  frag_append_bytes(std::array<uint8_t, 2>{0x13, 0x14});
  add_place(3, nops, 0);
  held.push_back(hold_here());
  frag_append_byte(0x15);
  held.push_back(hold_here());
  add_place(2, prefixes, 0x3e);
  frag_append_bytes(std::array<uint8_t, 2>{0x16, 0x17});
  held.push_back(hold_here());
  frag_align_fill(2, fill_byte, 0);

  // The second: 20 21 [nothing] 22, whose place only goes.
  frag& second = *current_frag;
  frag_append_bytes(std::array<uint8_t, 2>{0x20, 0x21});
  add_place(4, prefixes, 0x2e);
  held.push_back(hold_here());
  frag_append_byte(0x22);
  held.push_back(hold_here());
  frag_align_fill(2, fill_byte, 0);
  frag& last = *current_frag;
  frag_close_as_fill(last);

  struct mark_case {
    const char* where;
    const frag* fragment;
    kel_value offset;
    kel_value shift;
  };
  const mark_case cases[] = {
      {"the first byte", &first, 0, 0},
      {"at the first place", &first, 2, 0},
      {"behind it", &first, 3, 2},
      {"at the second", &first, 5, 2},
      {"behind it, at the third, which took nothing", &first, 6, 3},
      {"the end of the fixed part", &first, 8, 3},
      {"at the place of a frag that took nothing", &second, 2, 0},
      {"behind it", &second, 3, 0},
  };
  ASSERT_EQ(held.size(), std::size(cases));

  // The line program steps from each position to the next frag, which only relaxation can place.
  std::vector<frag*> steps;
  subseg_open(".debug_line.expansion", 0);
  for (size_t index = 0; index < held.size(); ++index) {
    steps.push_back(current_frag);
    const frag* to = cases[index].fragment == &first ? &second : &last;
    emit_line_step_between({.line_delta = 1}, held[index].position, {const_cast<frag*>(to), 0},
                           code);
    ASSERT_EQ(steps.back()->kind, frag_kind::line_advance) << cases[index].where;
  }
  subseg_select(code, 0);

  // As the writer leaves them: joined, and relaxed.
  section_info& info = *section_info_of(code);
  fixup_list_splice(info.fixups, info.first_chain->fixups);
  give_sizes(first, {2, 1, 0});
  give_sizes(second, {0});
  first.address = 0x40;
  second.address = first.fixed_end() + 1;
  last.address = second.fixed_end() + 3;

  std::vector<kel_value> inserted_before;
  for (kel_value offset = 0; offset <= first.fixed_size; ++offset) {
    inserted_before.push_back(frag_inserted_before(first, offset));
  }

  const kel_value first_end = first.fixed_end();
  expand_insertions();

  // The sums kept for the search give what the places gave before, as the plain road still counts.
  for (const bool road : {false, true}) {
    const util::ScopedValue plain{shortcuts.plain_road, road};
    for (kel_value offset = 0; offset < inserted_before.size(); ++offset) {
      EXPECT_EQ(frag_inserted_before(first, offset), inserted_before[offset]) << offset << road;
    }
  }

  EXPECT_EQ(bytes_of(first, first.fixed_size + 1), "10 11 2e 2e 12 13 14 90 15 16 17 ee");
  EXPECT_EQ(first.fixed_size, 11U);
  EXPECT_EQ(first.fixed_end(), first_end);
  EXPECT_EQ(bytes_of(second, second.fixed_size + 1), "20 21 22 ee");
  for (const frag* fragment : {&first, &second}) EXPECT_TRUE(frag_insertions(*fragment).empty());
  EXPECT_TRUE(first.is_expanded);
  EXPECT_FALSE(second.is_expanded);

  for (size_t index = 0; index < held.size(); ++index) {
    const mark_case& c = cases[index];
    const holders& h = held[index];
    const kel_value moved = c.offset + c.shift;
    const kel_value address = c.fragment->address + moved;
    EXPECT_EQ(resolve_symbol_value(*h.label), address) << c.where;
    EXPECT_EQ(resolve_symbol_value(*h.local), address) << c.where;
    EXPECT_TRUE(symbol_is_mini(*h.local)) << c.where;
    EXPECT_EQ(resolve_symbol_value(*h.temporary), address) << c.where;
    EXPECT_EQ(resolve_symbol_value(*h.shadow), address) << c.where;
    EXPECT_EQ(h.fix->address(), address) << c.where;
    EXPECT_EQ(h.fix->field(), c.fragment->literal() + moved) << c.where;
    EXPECT_EQ(h.record->start.in_frag(), moved) << c.where;
    EXPECT_EQ(h.position.address(), address) << c.where;
    // A position made now from the byte is the same.
    EXPECT_EQ(frag_position::of_byte(const_cast<frag&>(*c.fragment), moved), h.position) << c.where;

    frag& step = *steps[index];
    const kel_value step_start = step.fixed_size;
    dwarf2_line_frag_size(step);
    dwarf2dbg_convert_frag(step);
    const frag& to = c.fragment == &first ? second : last;
    const line_step_code code_bytes =
        emit_inc_line_addr({.line_delta = 1}, to.address - (c.fragment->address + moved));
    EXPECT_EQ(tests::to_hex(util::Bytes{step.literal() + step_start, step.fixed_size - step_start}),
              tests::to_hex(util::Bytes{code_bytes.bytes.data(), code_bytes.size}))
        << c.where;
  }
}

// A view asserted to be 0 where only relaxation can tell whether the address advanced is checked
// at the end, from where the expansion has moved the rows.
TEST_F(InsertionExpansion, AViewIsCheckedWhereTheRowsHaveMoved) {
  qiv::qiv_section* code = subseg_open(".text.views", 0);
  frag& first = *current_frag;
  add_place(4, 0, 0x2e);
  frag_append_byte(0x10);
  line_row_list rows;
  rows.push_back({current_position(), {}});
  frag_align_fill(2, 0, 0);
  rows.push_back({current_position(), {.view = &zero_view()}});
  set_or_check_view(rows, 1, code);
  frag& second = *current_frag;
  frag_append_byte(0x11);
  frag_close_as_fill(second);

  // The prefixes take the bytes that the alignment would have: the second row has no address of
  // its own.
  give_sizes(first, {3});
  first.address = 0x40;
  second.address = first.fixed_end();
  testing::internal::CaptureStderr();
  expand_insertions();
  dwarf2dbg_final_check();
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("view number mismatch"));
}

// The sums that the expansion keeps are a shortcut, which the plain road passes by: it counts the
// places themselves, here grown since the sums were taken.
TEST_F(InsertionExpansion, TheSumsOfExpandedPlacesAreAShortcutThatThePlainRoadPassesBy) {
  subseg_open(".text.sums", 0);
  frag& fragment = *current_frag;
  for (const uint8_t byte : {0x10, 0x11, 0x12}) {
    add_place(4, 0, 0x2e);
    frag_append_byte(byte);
  }
  frag_align_fill(2, 0, 0);
  give_sizes(fragment, {1, 2, 3});
  frag_keep_expanded_places(fragment);
  insertion_number(fragment.first_insertion + 1).size = 4;

  const struct {
    bool plain;
    kel_value behind_second;
  } roads[] = {{false, 3}, {true, 5}};
  for (const auto& road : roads) {
    const util::ScopedValue plain{shortcuts.plain_road, road.plain};
    EXPECT_EQ(frag_inserted_before(fragment, 0), 0U) << road.plain;
    EXPECT_EQ(frag_inserted_before(fragment, 1), 1U) << road.plain;
    EXPECT_EQ(frag_inserted_before(fragment, 2), road.behind_second) << road.plain;
  }
}

// Until the places are expanded, what relaxation gives them lies in front of the stored offsets.
TEST_F(InsertionExpansion, UntilThenAnAddressBehindAPlaceCountsItsBytes) {
  qiv::qiv_section* code = subseg_open(".text.relaxing", 0);
  frag& fragment = *current_frag;
  frag_append_byte(0x10);
  add_place(4, 0, 0x2e);
  symbol& at_place = symbol_define_label("Lat_place");
  frag_append_byte(0x11);
  symbol& local = symbol_define_label("Lbehind");
  symbol& label = symbol_define_label("behind");
  const frag_position position = current_position();
  frag_align_fill(2, 0, 0);
  give_sizes(fragment, {3});
  fragment.address = 0x40;

  EXPECT_EQ(resolve_symbol_value(at_place), 0x41U);
  EXPECT_EQ(resolve_symbol_value(local), 0x45U);
  EXPECT_EQ(resolve_symbol_value(label), 0x45U);
  EXPECT_EQ(position.address(), 0x45U);
  EXPECT_EQ(S_GET_SEGMENT(label), code);
}

}  // namespace
}  // namespace kel
