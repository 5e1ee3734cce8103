// Tables of instructions with the bytes or the messages that they must give. The bytes are those of
// the processor manuals.

#pragma once

#include <initializer_list>
#include <string_view>

#include "tests/support/assemble.h"

namespace tests {

struct InstructionCase {
  std::string_view source;
  std::string_view bytes;  // of ".text", in hex
  std::string_view warning;
};

struct ErrorCase {
  std::string_view source;
  std::string_view error;
};

// What precedes each source, and the options that it is assembled with.
struct Setting {
  std::string_view prologue;
  Command options;
};

inline const Setting att;
inline const Setting intel{".intel_syntax noprefix"};
inline const Setting code16{".code16"};
inline Setting with(const Command& options) { return {"", options}; }

void expect_bytes(const Setting& setting, std::initializer_list<InstructionCase> cases);

// The error must be the only message.
void expect_errors(const Setting& setting, std::initializer_list<ErrorCase> cases);

}  // namespace tests
