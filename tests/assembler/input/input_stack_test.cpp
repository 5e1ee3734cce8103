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

// Scans that read a buffer by words or vectors rely on the bytes behind its limit, for a text of
// any length: an address sanitizer tells if they are not there.
TEST(InputStack, ABufferCanBeReadBehindItsLimit) {
  for (size_t length = 0; length < 300; ++length) {
    input_insert_line(std::string(length, 'x'));
    ASSERT_EQ(*input_limit, '\0');
    for (size_t i = 1; i <= input_readable_behind_limit; ++i) {
      const volatile char byte = input_limit[i];
      static_cast<void>(byte);
    }
    input_scrub_close();
  }
}

}  // namespace
}  // namespace kel
