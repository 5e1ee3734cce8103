#include "assembler/listing/listing_records.h"

#include <gtest/gtest.h>

#include "assembler/driver/settings.h"
#include "assembler/fragments/frag.h"
#include "assembler/listing/listing.h"

namespace kel {
namespace {

TEST(ListingRecords, BytesCanGoBackToThePreviousLine) {
  static frag_chain chain;
  frag_chain_begin(chain, true);
  current_chain = &chain;
  current_frag = chain.last_frag;
  settings.listing_options = listing_assembly;

  listing_newline("first");
  listing_newline("second");
  frag_append_byte(1);
  EXPECT_EQ(current_frag->listing->line_contents(), "second");
  listing_prev_line();
  EXPECT_EQ(current_frag->listing->line_contents(), "first");
}

}  // namespace
}  // namespace kel
