#include "utility-library/process.h"

#include <gtest/gtest.h>

#include "utility-library/memory.h"
#include "utility-library/strings.h"

namespace util {
namespace {

void exit_through_handlers() {
  add_exit_handler([] { fputs("first", stderr); });
  for (int i = 0; i < 31; ++i) add_exit_handler([] { fputs(".", stderr); });
  add_exit_handler([] {
    memory_set_program_name("p");
    memory_allocation_failed(12);
  });
  exit_with_cleanup(0);
}

TEST(Process, HandlersRunOnceNewestFirstEvenWhenOneExits) {
  EXPECT_EXIT(
      exit_through_handlers(), testing::ExitedWithCode(1),
      "^\np: out of memory allocating 12 bytes after a total of [0-9]+ bytes\n\\.{31}first$");
}

TEST(Strings, APieceMayBeTheTextThatIsReplaced) {
  std::string text(40, 'a');
  string_reconcat(text, {"x", text, "", text});
  EXPECT_EQ(text, "x" + std::string(80, 'a'));

  char buffer[4];
  EXPECT_STREQ(string_concat_into(buffer, {"a", "bc"}), "abc");
  EXPECT_DEATH(string_concat_into(buffer, {"ab", "cd"}), "");
}

}  // namespace
}  // namespace util
