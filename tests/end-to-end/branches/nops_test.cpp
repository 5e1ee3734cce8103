#include <gtest/gtest.h>

#include "tests/end-to-end/branches/listed_code.h"
#include "tests/support/assemble.h"
#include "utility-library/format.h"

namespace tests {
namespace {

// No-ops of at most `limit` bytes, perhaps behind a jump to their end.
void expect_idle(const std::string& bytes, bool is_code16, unsigned limit) {
  for (const ListedInstruction& entry : list_code(bytes, is_code16)) {
    if (entry.address == 0 && entry.info.mnemonic == ZYDIS_MNEMONIC_JMP) {
      EXPECT_EQ(entry.target(), bytes.size());
    } else {
      EXPECT_TRUE(entry.does_nothing() && entry.info.length <= limit) << to_hex(bytes);
    }
  }
}

TEST(Nops, EveryTableDecodesAsNoOps) {
  constexpr unsigned longest_run = 140;
  const std::pair<std::string, unsigned> tables[] = {
      {".code16", 4}, {".arch i486", 7}, {".arch core2", 11}};
  for (const auto& [mode, largest] : tables) {
    for (unsigned limit = 0; limit <= largest; ++limit) {
      SCOPED_TRACE(util::format("%s, limit %u", mode, limit));
      std::string source = mode;
      for (unsigned n = 1; n <= longest_run; ++n)
        util::format_to(source, "\n.nops %u,%u", n, limit);
      const std::string bytes = assemble_cleanly(source).bytes();
      ASSERT_EQ(bytes.size(), longest_run * (longest_run + 1) / 2);
      for (unsigned n = 1; n <= longest_run; ++n) {
        expect_idle(bytes.substr(n * (n - 1) / 2, n), mode == ".code16",
                    limit != 0 ? limit : largest);
      }
    }
  }
}

TEST(Nops, LongestFirstAndAJumpOverMany) {
  expect_source_cases({
      {".nops 5", "8d 74 26 00 90"},
      {".arch core2; .nops 14", "66 66 2e 0f 1f 84 00 00 00 00 00 0f 1f 00"},
      {".code16; .nops 9", "8d b4 00 00 8d b4 00 00 90"},
      {".code16; .nops 12", "eb 0a 8d b4 00 00 8d b4 00 00 66 90"},
      {".code16; .nops 4, 5", "00 00 00 00",
       "Error: invalid single nop size: 5 (expect within [0, 4])"},
  });
  EXPECT_EQ(assemble_cleanly(".arch core2; .nops 200").hex().substr(0, 14), "e9 c3 00 00 00");
  EXPECT_EQ(assemble_cleanly("ret; .balign 4096").hex().substr(0, 17), "c3 e9 fa 0f 00 00");
}

TEST(Nops, TableFollowsTheProcessor) {
  const std::string old_nop = "c3 8d 76 00";
  const std::string long_nop = "c3 0f 1f 00";
  const std::pair<Command, std::string> cases[] = {
      {{}, old_nop},
      {{"-mtune=i686"}, old_nop},
      {{"-mtune=k8"}, long_nop},
      {{"-march=i386", "-mtune=k8"}, old_nop},
      {{"-march=i386", "-mtune=generic64"}, long_nop},
      {{"-march=i686+nop"}, long_nop},
      {{"-march=core2", "-mtune=i8086"}, long_nop},
  };
  for (const auto& [options, hex] : cases) {
    EXPECT_EQ(assemble_cleanly("ret; .balign 4", options).hex(), hex)
        << testing::PrintToString(options);
  }
}

TEST(Nops, TableFollowsTheModeOfItsPlace) {
  expect_source_cases(
      {{".code16; ret; .balign 4; .code32; ret; .balign 4; .code16", "c3 8d 74 00 c3 8d 76 00"}});
}

}  // namespace
}  // namespace tests
