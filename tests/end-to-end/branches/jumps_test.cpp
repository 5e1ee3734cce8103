// The size that relaxation gives to jumps.

#include <gtest/gtest.h>

#include <random>

#include "tests/end-to-end/branches/listed_code.h"
#include "tests/support/assemble.h"
#include "utility-library/format.h"

namespace tests {
namespace {

std::string nops(size_t count) { return util::format(".fill %u,1,0x90\n", count); }

TEST(Jumps, ShortExactlyWhileOneByteReaches) {
  struct Case {
    std::string jump;
    std::string ahead_127, ahead_128, back_128, back_129;
  };
  const Case cases[] = {
      {"jmp", "eb 7f", "e9 80 00 00 00", "eb 80", "e9 7c ff ff ff"},
      {"jne", "75 7f", "0f 85 80 00 00 00", "75 80", "0f 85 7b ff ff ff"},
      {".code16; jmp", "eb 7f", "e9 80 00", "eb 80", "e9 7e ff"},
      {".code16; jc", "72 7f", "0f 82 80 00", "72 80", "0f 82 7d ff"},
      {".code16; .arch i8086; jc", "72 7f", "73 03 e9 80 00", "72 80", "73 03 e9 7c ff"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.jump);
    const auto ahead = [&](size_t gap) {
      const std::string bytes = assemble_cleanly(row.jump + " a\n" + nops(gap) + "a:").bytes();
      return to_hex(bytes.substr(0, bytes.size() - gap));
    };
    const auto back = [&](size_t gap) {
      return to_hex(assemble_cleanly("a:" + nops(gap) + row.jump + " a").bytes().substr(gap));
    };
    EXPECT_EQ(ahead(127), row.ahead_127);
    EXPECT_EQ(ahead(128), row.ahead_128);
    EXPECT_EQ(back(126), row.back_128);
    EXPECT_EQ(back(127), row.back_129);
  }
}

// Each jump just reaches over the next one, so when the last grows all of them must.
TEST(Jumps, GrowthCascades) {
  constexpr size_t count = 200;
  for (const size_t last_gap : {127, 128}) {
    std::string source;
    for (size_t i = 0; i < count; ++i) {
      util::format_to(source, "jmp L%u\nL%u:\n%s", i + 1, i, nops(i + 1 < count ? 125 : last_gap));
    }
    const size_t size = assemble_cleanly(source + util::format("L%u:", count)).bytes().size();
    EXPECT_EQ(size, (count - 1) * 125 + last_gap + count * (last_gap == 127 ? 2 : 5));
  }
}

TEST(Jumps, AlignmentAbsorbsGrowth) {
  const std::string bytes = assemble_cleanly("jmp far; jmp near\n" + nops(100) + ".balign 128\n" +
                                             nops(3) + "near:\n" + nops(200) + "far:")
                                .bytes();
  EXPECT_EQ(to_hex(bytes.substr(0, 7)), "e9 46 01 00 00 eb 7c");
}

TEST(Jumps, EveryOneLandsOnItsLabel) {
  constexpr int count = 3000;
  std::mt19937 random{1};
  std::string source;
  std::vector<int> targets;
  for (int i = 0; i < count; ++i) {
    targets.push_back(std::clamp(i + static_cast<int>(random() % 60) - 30, 0, count - 1));
    util::format_to(source, "L%d: %s L%d\n%s", i, random() % 2 != 0 ? "jmp" : "jle", targets.back(),
                    nops(random() % 8));
    if (random() % 20 == 0) source += ".p2align 4,,10\n";
  }
  std::vector<ListedInstruction> jumps = list_code(assemble_cleanly(source).bytes());
  std::erase_if(jumps, [](const ListedInstruction& entry) { return entry.does_nothing(); });
  ASSERT_EQ(jumps.size(), count);
  for (int i = 0; i < count; ++i) ASSERT_EQ(jumps[i].target(), jumps[targets[i]].address) << i;
}

TEST(Jumps, ThoseLeftToTheLinkerAreLong) {
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"jmp x+1", "e9 01 00 00 00", "1 DISP32 x"},
      {"jo x; .data; .byte 0; x:", "0f 80 01 00 00 00", "2 DISP32 .data"},
      {".weak x; x: jo x", "0f 80 00 00 00 00", "2 DISP32 x"},
      {".code16; jo x", "0f 80 00 00", "2 DISP16 x"},
      {".code16; .arch i8086; jo x", "71 03 e9 00 00", "3 DISP16 x"},
      {".arch i386, nojumps; jo x", "70 00", "1 DISP8 x"},
  };
  for (const auto& [source, hex, relocation] : cases) {
    const Assembly result = assemble_cleanly(source);
    EXPECT_EQ(result.hex(), hex) << source;
    EXPECT_EQ(result.relocations(), Lines{relocation}) << source;
  }
  expect_source_cases({
      {"{disp32} jo a; a:", "0f 80 00 00 00 00"},
      {".arch i386, nojumps; a: jo a+200", "0f 80 c2 00 00 00", "Warning: long jump required"},
  });
}

}  // namespace
}  // namespace tests
