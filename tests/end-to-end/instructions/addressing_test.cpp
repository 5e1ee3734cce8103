// Every form of address, in both syntaxes and both code modes: a disassembler must read back the
// text that was written, from as few bytes as the form allows.

#include <gtest/gtest.h>

#include <sstream>

#include "tests/end-to-end/instructions/instruction_cases.h"
#include "tests/support/assemble.h"
#include "utility-library/format.h"

namespace tests {
namespace {

// Writes one list of addresses as AT&T and as Intel source and assembles each source in one piece.
// The AT&T operands must come back unchanged from llvm-objdump, the size of the code must equal
// the sum of the lengths that Address works out, and the Intel source must give identical bytes.
// check_addresses does this once for each code mode, so every address also occurs in the mode
// where it needs an address-size prefix. Separate tests cover addresses without registers and
// displacements with parentheses of their own.
struct Address {
  std::string base;
  std::string index;
  int scale = 1;
  int displacement = 0;

  // An empty base counts as 32-bit, so a 16-bit index must come with a base.
  bool is_16bit() const { return base.size() == 2; }

  std::string att() const {
    // The text has to match the disassembler's to the letter, so a zero displacement and a scale
    // of 1 are left out, as in "127(%ebx,%esi)".
    std::string text = displacement != 0 ? std::to_string(displacement) : "";
    text += base.empty() ? "(" : "(%" + base;
    if (!index.empty()) text += ",%" + index + (scale != 1 ? "," + std::to_string(scale) : "");
    return text + ")";
  }

  std::string intel() const {
    // Here the zero and the scale of 1 are written, as in "[0+ebx+esi*1]"; a 16-bit index gets no
    // scale.
    std::string text = util::format("[%d", displacement);
    if (!base.empty()) text += "+" + base;
    if (!index.empty()) text += "+" + index + (is_16bit() ? "" : util::format("*%d", scale));
    return text + "]";
  }

  // Of ModRM, SIB and the displacement.
  size_t length() const {
    // An index needs a SIB byte, and so does %esp as base, because its ModRM code is the one that
    // announces a SIB.
    const size_t sib = !is_16bit() && (!index.empty() || base == "esp") ? 1 : 0;
    if (base.empty() || displacement < -128 || displacement > 127)
      return sib + (is_16bit() ? 3 : 5);
    // The code for %ebp, or %bp alone, without displacement means an absolute address, so a zero
    // byte is stored: (%ebp) takes 2 bytes, (%bp,%si) takes 1.
    const bool is_frame_pointer = base == "ebp" || (base == "bp" && index.empty());
    return sib + (displacement != 0 || is_frame_pointer ? 2 : 1);
  }
};

std::vector<Address> all_addresses() {
  std::vector<Address> all;
  // The values lie on both sides of what a signed byte holds, and 30000 still fits a 16-bit
  // displacement.
  for (const int displacement : {0, 1, 127, 128, -128, -129, 30000}) {
    for (const char* base : {"", "eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"}) {
      if (*base != '\0') all.push_back({base, "", 1, displacement});
      for (const char* index : {"eax", "ecx", "edx", "ebx", "ebp", "esi", "edi"}) {
        for (const int scale : {1, 2, 4, 8}) all.push_back({base, index, scale, displacement});
      }
    }
    for (const char* base : {"bx", "bp", "si", "di"}) all.push_back({base, "", 1, displacement});
    for (const char* base : {"bx", "bp"}) {
      for (const char* index : {"si", "di"}) all.push_back({base, index, 1, displacement});
    }
  }
  return all;
}

// The operands of each "movb" in the object.
Lines disassemble(const Assembly& object, const std::string& triple) {
  const Scratch scratch;
  scratch.write("code.o", object.file);
  std::istringstream listing{
      scratch.run_tool({"llvm-objdump", "-d", "--triple=" + triple, "code.o"})};
  Lines operands;
  const std::string mnemonic = "movb\t";
  for (std::string line; std::getline(listing, line);) {
    const size_t at = line.find(mnemonic);
    if (at != std::string::npos) operands.push_back(line.substr(at + mnemonic.size()));
  }
  return operands;
}

void check_addresses(bool is_code16) {
  std::string att_source = is_code16 ? ".code16\n" : "";
  std::string intel_source = att_source + ".intel_syntax\n";
  Lines expected;
  size_t length = 0;
  for (const Address& address : all_addresses()) {
    expected.push_back(address.att() + ", %dl");
    att_source += "mov " + expected.back() + "\n";
    intel_source += "mov dl, " + address.intel() + "\n";
    // One opcode byte, and a prefix where the width of the address differs from that of the code.
    length += (address.is_16bit() == is_code16 ? 1 : 2) + address.length();
  }
  const Assembly result = assemble_cleanly(att_source);
  const Lines decoded = disassemble(result, is_code16 ? "i386-none-none-code16" : "i386");
  ASSERT_EQ(decoded.size(), expected.size());
  for (size_t i = 0; i < decoded.size(); ++i) ASSERT_EQ(decoded[i], expected[i]);
  EXPECT_EQ(result.bytes().size(), length);
  EXPECT_TRUE(assemble_cleanly(intel_source).bytes() == result.bytes());
}

TEST(Addressing, In32BitCode) { check_addresses(false); }
TEST(Addressing, In16BitCode) { check_addresses(true); }

TEST(Addressing, WithoutRegisters) {
  EXPECT_EQ(assemble_cleanly("mov 0,%dl; addr16 mov 0,%dl").hex(),
            "8a 15 00 00 00 00 67 8a 16 00 00");
  // With %al the short form applies, which has no ModRM byte; the prefix widens its address from
  // two bytes to four.
  EXPECT_EQ(assemble_cleanly(".code16; mov 1,%al; addr32 mov 1,%al").hex(),
            "a0 01 00 67 a0 01 00 00 00");
}

// The registers are in the parentheses that end the operand, whatever parentheses come before them
// or whatever braces after.
TEST(Addressing, FindsTheRegistersBehindAnyDisplacement) {
  // In the zmm rows the displacement byte counts units of the memory operand: 64 / 4 is 0x10 for a
  // broadcast element, and -64 / 64 is 0xff.
  expect_bytes(att, {
                        {"mov (1+2)(%eax),%ebx", "8b 58 03"},
                        {"mov ((4))(%eax,%ecx,2),%ebx", "8b 5c 48 04"},
                        {"mov (2*(3+1))(,%ecx,4),%ebx", "8b 1c 8d 08 00 00 00"},
                        {"mov %es:(1)(%eax),%ebx", "26 8b 58 01"},
                        {"vaddps (64)(%eax){1to16},%zmm1,%zmm2", "62 f1 74 58 58 50 10"},
                        {"vmovaps %zmm0,(-64)(%eax){%k1}", "62 f1 7c 49 29 40 ff"},
                    });
  expect_errors(att, {
                         {"mov (%eax))(%ebx),%ecx", "unbalanced parenthesis in operand 1."},
                         {"mov )(%eax),%ecx", "unbalanced parenthesis in operand 1."},
                     });
}

}  // namespace
}  // namespace tests
