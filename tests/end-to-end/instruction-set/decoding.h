// The two outside judges of an encoding: Zydis says what bytes mean, and llvm-objdump spells them
// as source text.

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/assemble.h"

namespace tests {

enum class Syntax { att, intel };
enum class Mode { code16, code32 };

struct Decoded {
  size_t length = 0;
  std::string mnemonic;
  std::string text;  // Intel syntax, with every size and segment; branches as if at address 0
  std::string att_text;
  std::string meaning;  // equal for two encodings that do the same
  std::string shape;    // equal for two that differ only in register numbers and constants
  bool is_legacy = false;
  bool is_half_precision = false;  // an extension that the assembler does not have
  bool has_idle_prefix = false;
};

// The length of the instruction that the bytes start with; 0 if there is none. Quicker than
// `decode`.
size_t instruction_length(std::string_view bytes, Mode mode);
std::optional<Decoded> decode(std::string_view bytes, Mode mode = Mode::code32);

// The instructions of an object's code, with single blanks and without comments.
Lines disassemble(const std::string& object_file);

// A source line for each encoding, or an empty one where llvm-objdump does not know it.
Lines spell(const std::vector<std::string>& encodings, Mode mode, Syntax syntax);

struct Outcome {
  std::string bytes;
  std::string message;  // the first one about the line; empty if there is none
};

// Assembles many lines at once, each by itself. An empty line has an empty outcome.
std::vector<Outcome> assemble_each(const Lines& lines, Mode mode = Mode::code32,
                                   Syntax syntax = Syntax::att, const Command& options = {});

// The mnemonics that the assembler promises, sorted.
const Lines& promised_mnemonics();

std::string with_single_blanks(std::string_view text);

}  // namespace tests
