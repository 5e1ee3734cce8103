/*
 * Scans short texts for the end of their first statement and compares the offset found with one
 * worked out by hand. Each text is made the current input through a `TemporaryInput` that lives as
 * long as the scan. Warnings are counted as the difference in a global counter around the call, so
 * what earlier cases have added does not matter.
 */
#include "assembler/directives/statement_end.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "assembler/messages/messages.h"
#include "assembler/settings.h"
#include "utility-library/scoped_value.h"

namespace {

TEST(StatementEnd, AnMriQuoteProtectsLineEndsButNotTheEndOfTheBuffer) {
  const util::ScopedValue<bool> mri{kel::settings.mri_mode, true};
  // In the second text the quote covers the `;` at 2 and the line feed at 3, so the end is the `;`
  // at 6. In the third, the apostrophe inside double quotes opens nothing. In the last, the quote
  // is never closed, so the scan stops at the terminating null at 6 and warns once.
  const struct {
    std::string text;
    ptrdiff_t end;
    uint32_t warnings;
  } cases[] = {{"a;b\n", 1, 0}, {"'a;\nb';c\n", 6, 0}, {"\"';\";\n", 4, 0}, {"'a;\nb\n", 6, 1}};
  // The case is copied because the scan takes a pointer to characters that are not const.
  for (auto test : cases) {
    const kel::TemporaryInput input{test.text.data()};
    const uint32_t before = kel::kel_warning_count();
    EXPECT_EQ(kel::statement_end_no_quotes(test.text.data(), true) - test.text.data(), test.end);
    EXPECT_EQ(kel::kel_warning_count() - before, test.warnings) << test.text;
  }
}

// The end is found at any distance from the start and from the end of the buffer, and a quote
// takes the statement past a separator however far in it stands.
TEST(StatementEnd, IsFoundAtAnyDistance) {
  for (size_t length = 0; length < 40; ++length) {
    for (const char end : {'\n', ';', '\0'}) {
      // The text behind the end holds an open quote and another separator, neither of which may
      // move the result.
      std::string text = std::string(length, 'a') + end + "b\"c;d\n";
      const kel::TemporaryInput input{text.data()};
      EXPECT_EQ(kel::statement_end(text.data()) - text.data(), static_cast<ptrdiff_t>(length))
          << text;
    }
    // The quoted part is seven characters long, and its escaped quote does not close it, so the
    // `;` after that is passed. With a length of 0 the end is at 0 + 7 + 20 = 27.
    std::string quoted = std::string(length, 'a') + "\"b\\\";c\"" + std::string(20, 'd') + ";e\n";
    const kel::TemporaryInput input{quoted.data()};
    EXPECT_EQ(kel::statement_end(quoted.data()) - quoted.data(),
              static_cast<ptrdiff_t>(length + 7 + 20))
        << quoted;
  }
}

// Control characters do not end a statement, nor hide a quote behind them.
TEST(StatementEnd, PassesControlCharacters) {
  const auto end_and_warnings = [](std::string text) {
    const kel::TemporaryInput input{text.data()};
    const uint32_t before = kel::kel_warning_count();
    const ptrdiff_t end = kel::statement_end(text.data()) - text.data();
    return std::pair{end, kel::kel_warning_count() - before};
  };
  for (size_t length = 0; length < 20; ++length) {
    for (const char control : {'\x01', '\t', '\x08', '\r'}) {
      const std::string lead = std::string(length, 'a') + control;
      // The string `"b;c"` takes five characters, so the separator stands right behind it. Left
      // open, it takes four up to the line feed, which ends the statement with one warning.
      const auto closed = std::pair{static_cast<ptrdiff_t>(lead.size() + 5), 0u};
      EXPECT_EQ(end_and_warnings(lead + "\"b;c\";d\n"), closed) << length;
      const auto open = std::pair{static_cast<ptrdiff_t>(lead.size() + 4), 1u};
      EXPECT_EQ(end_and_warnings(lead + "\"b;c\n"), open) << length;
    }
  }
}

}  // namespace
