/*
 * Assembles each table row as a program of its own, behind the setting's prologue, and compares
 * the messages, and then the bytes or the exit status, with the row. A failed row is reported with
 * its source, and the later rows still run.
 */
#include "tests/end-to-end/instructions/instruction_cases.h"

#include <gtest/gtest.h>

namespace tests {
namespace {

Assembly assemble_case(const Setting& setting, std::string_view source) {
  return assemble(std::string{setting.prologue} + "\n" + std::string{source}, setting.options);
}

}  // namespace

void expect_bytes(const Setting& setting, std::initializer_list<InstructionCase> cases) {
  for (const InstructionCase& one : cases) {
    const Assembly result = assemble_case(setting, one.source);
    // An empty warning demands no messages at all.
    const std::string warning = one.warning.empty() ? "" : "Warning: " + std::string{one.warning};
    EXPECT_EQ(result.messages(), warning) << one.source;
    EXPECT_EQ(result.hex(), one.bytes) << one.source;
  }
}

void expect_errors(const Setting& setting, std::initializer_list<ErrorCase> cases) {
  for (const ErrorCase& one : cases) {
    const Assembly result = assemble_case(setting, one.source);
    EXPECT_EQ(result.messages(), "Error: " + std::string{one.error}) << one.source;
    EXPECT_EQ(result.status, 1) << one.source;
  }
}

}  // namespace tests
