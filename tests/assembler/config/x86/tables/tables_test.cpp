// The shape of the generated templates, and the contents of the register and processor tables.

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "assembler/config/x86/tables/processors.h"
#include "assembler/config/x86/tables/registers.h"
#include "assembler/config/x86/tables/templates.h"
#include "tests/support/scratch.h"

namespace kel::x86 {
namespace {

// Keeps the order and the repeats of the rows, so a comparison with the result also checks the
// order in which templates are tried.
std::vector<uint32_t> opcodes_of(std::string_view mnemonic) {
  std::vector<uint32_t> opcodes;
  for (const insn_template& row : find_templates(mnemonic)) opcodes.push_back(row.base_opcode);
  return opcodes;
}

// Checks the list of words against the templates in both directions: each word must have rows that
// bear its name, and the rows of all words together must be as many as the whole table. A template
// whose mnemonic is not in the list makes the last count too small.
TEST(Templates, HoldExactlyThePromisedMnemonics) {
  std::istringstream words{
      tests::read_file(tests::source_path("tests/end-to-end/instruction-set/mnemonics.txt"))};
  size_t rows_found = 0;
  size_t mnemonics = 0;
  for (std::string word; words >> word; ++mnemonics) {
    const template_group group = find_templates(word);
    EXPECT_FALSE(group.empty()) << word;
    for (const insn_template& row : group) EXPECT_EQ(row.name(), word);
    rows_found += group.size();
  }
  EXPECT_EQ(mnemonics, 2052);
  // The index must hold as many names as the list has words, so a change to the set of mnemonics
  // has to change both numbers and the list.
  EXPECT_EQ(mnemonic_index_statistics().elements, 2052);
  EXPECT_EQ(rows_found, all_templates().size());
  // "b!d" has the hash of "add".
  for (const char* word : {"", "movl", "MOV", "b!d"}) EXPECT_TRUE(find_templates(word).empty());
}

TEST(Templates, ComeInTheOrderOfPreference) {
  using opcodes = std::vector<uint32_t>;
  // Equal opcodes in a row, such as the two 0x8c, are separate templates and must both be there.
  EXPECT_EQ(opcodes_of("mov"), (opcodes{0xa0, 0x88, 0xb0, 0xc6, 0xb8, 0x8c, 0x8c, 0x8e, 0x0f20,
                                        0x0f20, 0x0f21, 0x0f21, 0x0f24}));
  EXPECT_EQ(opcodes_of("push"),
            (opcodes{0x50, 0xff, 0x6a, 0x68, 0x06, 0x50, 0xff, 0x6a, 0x68, 0x0fa0}));
  EXPECT_EQ(opcodes_of("addss"), (opcodes{0xf358, 0x0f58}));
  EXPECT_EQ(opcodes_of("{vex2}"), opcodes{5});
  EXPECT_EQ(opcodes_of("{vex}"), opcodes{5});
}

TEST(Registers, AreFoundByName) {
  // Addresses are compared, so a name that stood in two rows would fail for one of them.
  for (const reg_entry& reg : register_table) EXPECT_EQ(find_register(reg.name()), &reg);
  // Names match in full and in lower case only: "EAX" is not found although "eax" is a register.
  for (const char* name : {"", "xmm32", "EAX", "tmm8", "xmm00000eax"}) {
    EXPECT_EQ(find_register(name), nullptr) << name;
  }
}

TEST(Registers, HaveTheirNumbers) {
  // A number holds only the low three bits; the flags carry the rest. For "xmm31" that is 7, plus
  // 8 for reg_rex and 16 for reg_vrex. The DWARF pair is the number in 32-bit code, then in 64-bit
  // code, with -1 where there is none: "edi" has only the first, "rsp" only the second.
  const struct {
    const char* name;
    int number;
    reg_flags flags;
    std::array<int8_t, 2> dwarf;
  } cases[] = {
      {"st", 0, {}, {11, 33}},          {"bh", 7, {}, {-1, -1}},
      {"sil", 6, reg_rex64, {-1, -1}},  {"r9b", 1, reg_rex | reg_rex64, {-1, -1}},
      {"edi", 7, {}, {7, -1}},          {"rsp", 4, {}, {-1, 7}},
      {"r15", 7, reg_rex, {-1, 15}},    {"k7", 7, {}, {100, 125}},
      {"gs", 5, {}, {45, 55}},          {"flat", 255, {}, {-1, -1}},
      {"cr8", 0, reg_rex, {-1, -1}},    {"mm7", 7, {}, {36, 48}},
      {"xmm7", 7, {}, {28, 24}},        {"xmm15", 7, reg_rex, {-1, 32}},
      {"xmm16", 0, reg_vrex, {-1, 67}}, {"xmm31", 7, reg_rex | reg_vrex, {-1, 82}},
      {"eip", 255, reg_rex64, {8, -1}}, {"eiz", 254, {}, {-1, -1}},
      {"st(7)", 7, {}, {18, 40}},       {"mxcsr", 0, {}, {39, 64}},
  };
  for (const auto& expected : cases) {
    // Adds the register's name to a failure, as the checks below print only the values.
    SCOPED_TRACE(expected.name);
    const reg_entry& reg = *find_register(expected.name);
    EXPECT_EQ(reg.number, expected.number);
    EXPECT_EQ(reg.flags, expected.flags);
    EXPECT_EQ(reg.dwarf_number, expected.dwarf);
  }
}

TEST(Processors, HaveTheirFeatures) {
  using enum cpu_feature;
  EXPECT_EQ(arch_table().size(), 154);
  EXPECT_EQ(noarch_table().size(), 50);
  EXPECT_EQ(find_arch("generic64")->flags,
            (cpu_flags{i186, i286, i386, i486, i586, i686, cmov, fxsr, clflush, nop, syscall, i387,
                       i687, mmx, sse, sse2, lm}));
  // Adding only_64 to both the row's side and nothing else means that this one flag may be missing
  // from the row, but no other.
  EXPECT_EQ(find_arch("k1om")->flags | only_64, cpu_flags::all());
  EXPECT_EQ(find_arch(".avx512_vp2intersect")->flags, avx512_vp2intersect);
  // These two look at chosen features only, so others may join the row without a failure here,
  // unlike in the comparisons of whole sets above.
  EXPECT_TRUE(find_noarch("noavx")->flags.has_all(avx512_vp2intersect | f16c));
  EXPECT_FALSE(find_noarch("noavx")->flags.has(avx_vnni));
  EXPECT_EQ(find_arch("I386"), nullptr);
}

}  // namespace
}  // namespace kel::x86
