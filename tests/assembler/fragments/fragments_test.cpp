// The services for a target that this one has no use for, and that no source text can reach.

#include <gmock/gmock.h>

#include <array>
#include <vector>

#include "assembler/fragments/fixup.h"
#include "assembler/fragments/subsection.h"
#include "assembler/symbols/dump.h"
#include "tests/assembler/started_assembler.h"

namespace kel {
namespace {

// The assembler is started once for the suite, and its current frag and section are globals that
// carry over from test to test. Each test therefore works from whatever is current when it begins.
class Fragments : public testing::Test {
 protected:
  static void SetUpTestSuite() { start_assembler_for_tests(); }
};

TEST_F(Fragments, ADistanceIsKnownForwardsAcrossAlignmentsOnly) {
  // The reference is taken before `frag_new()` moves `current_frag` on.
  const frag& first = *current_frag;
  frag_append_byte(0);
  frag_close_as_fill(*current_frag);
  frag_new();
  frag_align_fill(4, 0, 0);
  const frag& aligned = *current_frag;
  frag_add_variable(frag_kind::org, 1, 1, 0, nullptr, 64);

  // Only the one byte appended to `first` is counted, and the alignment adds nothing. Backwards,
  // or across the `org`, there is no answer.
  EXPECT_EQ(frag_distance_fixed(first, aligned), 1U);
  EXPECT_EQ(frag_distance_fixed(aligned, first), std::nullopt);
  EXPECT_EQ(frag_distance_fixed(first, *current_frag), std::nullopt);
}

TEST_F(Fragments, AFixupMayGoToTheFrontOfANamesakeSection) {
  const qiv::qiv_section* original = subseg_open(".twice", 0);
  // The new section is current from here on and starts with no fixups, so the two made below are
  // its whole list.
  EXPECT_NE(subseg_force_new(".twice", 0), original);

  const fixup& later = fixup_new_symbol(current_frag, 4, 4, nullptr, 0, false, qiv::QIV_RELOC_32);
  // Made second but linked in first, this one must leave the end of the list where it was.
  const fixup& front = fixup_new_at_start(current_frag, 2, nullptr, 0x1f, true, qiv::QIV_RELOC_16);
  EXPECT_EQ(current_chain->fixups.first, &front);
  EXPECT_EQ(front.next, &later);
  EXPECT_EQ(current_chain->fixups.last, &later);

  testing::internal::CaptureStderr();
  // The offset 0x1f is expected in hex without a prefix.
  fixup_print(front);
  EXPECT_THAT(
      testing::internal::GetCapturedStderr(),
      testing::ContainsRegex("pcrel\n +size=2 .* where=0 offset=1f .*QIV_RELOC_16 \\(5\\)"));
}

TEST_F(Fragments, AFixupKeepsTheFileAndLineItWasMadeAt) {
  // The files alternate and one position has no file, so neither the latest file nor the one
  // before it can stand in for a fixup's own.
  const std::array<source_position, 5> made_at{
      {{"first.s", 3}, {"second.s", 7}, {"first.s", 9}, {nullptr, 0}, {"second.s", 1}}};
  std::vector<const fixup*> fixups;
  for (const source_position where : made_at) {
    fixup& fix = fixup_new_symbol(current_frag, 0, 1, nullptr, 0, false, qiv::QIV_RELOC_8);
    fix.set_position(where);
    fixups.push_back(&fix);
  }
  // Reading starts only after all the fixups are made, so a later position that overwrote an
  // earlier one would show.
  for (size_t i = 0; i < made_at.size(); ++i) {
    EXPECT_EQ(fixups[i]->position().file, made_at[i].file) << i;
    EXPECT_EQ(fixups[i]->position().line, made_at[i].line) << i;
  }
}

}  // namespace
}  // namespace kel
