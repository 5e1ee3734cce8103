// The parts of the macro processor that no directive reaches.

#include <gtest/gtest.h>

#include "assembler/macro_modes.h"
#include "assembler/macros/body_expansion.h"
#include "assembler/macros/repeat_blocks.h"
#include "utility-library/scoped_value.h"

namespace {

// With a count of 2 the copies get 1 and then 0. A second expander in the same copy stays as text.
TEST(RepeatText, CountsDownInPlaceOfTheFirstExpander) {
  EXPECT_EQ(kel::repeat_text("a?NUMBER?b?NUMBER?;", 2, "?NUMBER?").view(),
            "a1b?NUMBER?;a0b?NUMBER?;");
  EXPECT_EQ(kel::repeat_text("ab", 3, "?NUMBER?").view(), "ababab");
}

TEST(BodyExpansion, StripsAtSigns) {
  kel::FormalList formals;
  formals.add({.name = "x", .actual = "1"});
  const auto expand = [&](kel::macro_mode_set modes, std::string_view body) {
    // The modes are global; the scope puts the earlier ones back after each expansion.
    const util::ScopedValue<kel::macro_mode_set> scope{kel::macro_modes, modes};
    kel::string_buffer out;
    kel::expand_repeated_body(body, formals, out);
    return std::string{out.view()};
  };
  EXPECT_EQ(expand({.strip_at = true}, "a@b @@ \\x'"), "ab @ 1'");
  // In alternate mode a formal inside a string is replaced too, but not when at signs are
  // stripped.
  EXPECT_EQ(expand({.alternate = true, .strip_at = true}, "x \"x\""), "1 \"x\"");
  EXPECT_EQ(expand({.alternate = true}, "x \"x\""), "1 \"1\"");
}

}  // namespace
