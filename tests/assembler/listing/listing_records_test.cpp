/*
 * Records two lines, each followed by one byte, takes the second back with listing_prev_line and
 * checks that the next line is linked in its place. The chain and current_frag must be set first,
 * since a record's start is a place in them.
 */
#include "assembler/listing/listing_records.h"

#include <gtest/gtest.h>

#include "assembler/fragments/frag.h"
#include "assembler/listing_hooks.h"
#include "assembler/settings.h"

namespace kel {
namespace {

TEST(ListingRecords, BytesCanGoBackToThePreviousLine) {
  // Static, because current_chain still points to it after the test.
  static frag_chain chain;
  frag_chain_begin(chain, true);
  current_chain = &chain;
  current_frag = chain.last_frag;
  settings.listing_options = listing_assembly;

  listing_newline("first");
  frag_append_byte(1);
  listing_newline("second");
  frag_append_byte(2);
  const listing_line& first = recorded_listing().lines.before_back();
  const listing_line& second = recorded_listing().lines.back();
  EXPECT_EQ(first.line_contents(), "first");
  EXPECT_EQ(second.start.unexpanded_offset(), first.start.unexpanded_offset() + 1);
  EXPECT_EQ(first.next_in_chain, &second);

  listing_prev_line();
  EXPECT_EQ(second.start.fragment, nullptr);
  EXPECT_EQ(first.next_in_chain, nullptr);
  listing_newline("third");
  EXPECT_EQ(first.next_in_chain, &recorded_listing().lines.back());
}

}  // namespace
}  // namespace kel
