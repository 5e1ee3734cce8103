// Machine code as an independent decoder sees it.

#pragma once

#include <Zydis/Zydis.h>
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace tests {

struct ListedInstruction {
  uint32_t address = 0;
  ZydisDecodedInstruction info{};
  ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT]{};

  uint32_t end() const { return address + info.length; }
  bool is_relative() const { return info.raw.imm[0].is_relative != 0; }
  uint32_t target() const { return end() + info.raw.imm[0].value.s; }

  // A nop, or the loading of a register with itself.
  bool does_nothing() const {
    const auto& source = operands[1].mem;
    return info.mnemonic == ZYDIS_MNEMONIC_NOP ||
           (info.mnemonic == ZYDIS_MNEMONIC_LEA && source.base == operands[0].reg.value &&
            source.index == ZYDIS_REGISTER_NONE && source.disp.value == 0);
  }
};

// Fails the test unless all of the bytes are instructions, none longer than 15 bytes.
inline std::vector<ListedInstruction> list_code(std::string_view bytes, bool is_code16 = false) {
  ZydisDecoder decoder;
  ZydisDecoderInit(&decoder,
                   is_code16 ? ZYDIS_MACHINE_MODE_LEGACY_16 : ZYDIS_MACHINE_MODE_LEGACY_32,
                   is_code16 ? ZYDIS_STACK_WIDTH_16 : ZYDIS_STACK_WIDTH_32);
  std::vector<ListedInstruction> code;
  for (uint32_t address = 0; address < bytes.size(); address = code.back().end()) {
    ListedInstruction next{.address = address};
    if (ZYAN_FAILED(ZydisDecoderDecodeFull(&decoder, &bytes[address], bytes.size() - address,
                                           &next.info, next.operands))) {
      ADD_FAILURE() << "no instruction at " << address;
      break;
    }
    code.push_back(next);
  }
  return code;
}

}  // namespace tests
