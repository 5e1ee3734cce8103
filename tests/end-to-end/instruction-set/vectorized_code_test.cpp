// Real code, vectorized by the compiler, must disassemble to the very instructions of its source.

#include <gtest/gtest.h>

#include <tuple>

#include "tests/end-to-end/instruction-set/decoding.h"
#include "tests/support/compile.h"

namespace tests {
namespace {

// Compiles library units to assembly, assembles that text, disassembles the object and compares
// the decoded instructions with those of the source, in order. instructions_in strips the
// compiler's output of labels, directives and comments, and keeps a prefix with its instruction
// where a semicolon parts them. Both sides go through the same normalizing function before they
// are compared; which one depends on whether the source line names a symbol.
Lines instructions_in(const std::string& source) {
  Lines instructions;
  for (const std::string& line : split_lines(source)) {
    const std::string text = with_single_blanks(line.substr(0, line.find('#')));
    if (!line.starts_with('\t') || text.empty() || text.starts_with('.')) continue;
    instructions.push_back(text);
    if (const size_t semicolon = text.find(';'); semicolon != std::string::npos) {
      instructions.back()[semicolon] = ' ';
    }
  }
  return instructions;
}

// The search starts at the first blank, so the mnemonic does not count. An underscore or a capital
// L after it marks a symbol or label.
bool names_a_symbol(const std::string& instruction) {
  return instruction.find_first_of("_L", instruction.find(' ')) != std::string::npos;
}

// What is left of an instruction whose constants are for the linker to fill in.
std::string mnemonic_and_registers(const std::string& instruction) {
  // From "movl $_table, 4(%esp)" this keeps "movl$,%esp": numbers, names and blanks go, registers
  // and separators stay.
  std::string kept = instruction.substr(0, instruction.find(' '));
  bool in_register = false;
  for (const char c : instruction.substr(kept.size())) {
    in_register = c == '%' || (in_register && std::isalnum(c) != 0);
    if (in_register || c == ',' || c == '$' || c == '*') kept += c;
  }
  return kept;
}

std::string with_unsigned_immediate(std::string instruction) {
  const size_t dollar = instruction.find(" $");
  if (dollar == std::string::npos) return instruction;
  // The letter before the blank is taken as the size suffix, so "addb $-1, %al" is masked with
  // 0xff and becomes "addb $255, %al". An immediate that is no number would make stoll throw.
  const char suffix = instruction[dollar - 1];
  const uint32_t mask = suffix == 'b' ? 0xff : suffix == 'w' ? 0xffff : 0xffffffff;
  size_t length = 0;
  const int64_t value = std::stoll(instruction.substr(dollar + 2), &length);
  return instruction.replace(dollar + 2, length, std::to_string(value & mask));
}

using Build = std::tuple<std::string, std::string>;  // library, processor

class VectorizedCode : public testing::TestWithParam<Build> {};

TEST_P(VectorizedCode, DecodesToItsSource) {
  const auto& [unit, processor] = GetParam();
  const std::string source = compile_to_assembly(stb_source(unit), {"-O3", "-march=" + processor});
  const Lines expected = instructions_in(source);
  Lines decoded = disassemble(assemble_cleanly(source, {"-mtune=core2"}).file);
  // With that tuning, alignment is filled with instructions that the compiler never writes.
  std::erase_if(decoded, [](const std::string& text) { return text.starts_with("nop"); });

  ASSERT_FALSE(expected.empty());
  // Stopping at the shorter list lets the first differing instruction be reported; a mere
  // difference in length is left to the check after the loop.
  for (size_t i = 0; i < std::min(expected.size(), decoded.size()); ++i) {
    if (names_a_symbol(expected[i])) {
      ASSERT_EQ(mnemonic_and_registers(decoded[i]), mnemonic_and_registers(expected[i]));
    } else {
      ASSERT_EQ(with_unsigned_immediate(decoded[i]), with_unsigned_immediate(expected[i]));
    }
  }
  EXPECT_EQ(decoded.size(), expected.size());
}

INSTANTIATE_TEST_SUITE_P(Stb, VectorizedCode,
                         testing::Combine(testing::ValuesIn(stb_units()),
                                          testing::Values("haswell", "skylake-avx512")),
                         [](const auto& build) {
                           // Test names cannot contain a hyphen, so "skylake-avx512" is cut to
                           // "skylake".
                           const std::string& processor = std::get<1>(build.param);
                           return std::get<0>(build.param) + "_" +
                                  processor.substr(0, processor.find('-'));
                         });

}  // namespace
}  // namespace tests
