// The ways into and out of an input that no directive takes.

#include "assembler/input/input_stack.h"

#include <gtest/gtest.h>

#include "assembler/directives/conditionals.h"
#include "assembler/input/cursor.h"
#include "assembler/macros/repeat_blocks.h"

namespace kel {
namespace {

std::string_view unread_text() { return {input_position, input_limit}; }

TEST(InputStack, AnInsertedLineIsScrubbedAndTheOuterTextResumes) {
  input_insert_line("first; second");
  input_position += std::string_view{"first;"}.size();
  input_insert_line("movl  a , b # note");
  EXPECT_EQ(unread_text(), "movl a,b\n");

  ASSERT_TRUE(input_scrub_next_buffer());
  EXPECT_EQ(unread_text(), " second\n");
  input_scrub_close();
}

TEST(InputStack, LeavingRepeatBlocksEarlyDropsTheirTextAndTheOpenConditional) {
  input_insert_line("outside");
  input_insert_line("ret; .endr; outer");
  do_repeat_with_expander(2, repeat_keywords, "ret");
  EXPECT_EQ(unread_text(), "1;0;\n");

  s_ifb(when_true);
  ASSERT_TRUE(cond_ignore_input);
  skip_to_repeat_end(1);
  EXPECT_FALSE(cond_ignore_input);
  EXPECT_EQ(unread_text(), "outside\n");
  input_scrub_close();
}

}  // namespace
}  // namespace kel
