/*
 * Checks that among matching prefixes the one added last wins, and that letter case and the kind
 * of slash do not matter.
 */
#include "assembler/debug/debug_prefix_map.h"

#include <gtest/gtest.h>

namespace {

TEST(DebugPrefixMap, TheLastMatchingPrefixWins) {
  kel::debug_prefix_map_add("=root/");
  kel::debug_prefix_map_add("C:\\SRC=/src");
  // The first '=' ends the old prefix, so the new one is "a=b".
  kel::debug_prefix_map_add("c:/src/lib=a=b");
  EXPECT_EQ(kel::debug_prefix_map_apply("c:/src/a.s"), "/src/a.s");
  EXPECT_EQ(kel::debug_prefix_map_apply("c:/src/lib/a.s"), "a=b/a.s");
  EXPECT_EQ(kel::debug_prefix_map_apply("c:/s"), "root/c:/s");
}

}  // namespace
