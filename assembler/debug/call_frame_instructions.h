// Encodes the recorded call-frame instructions, and the pointers of ".eh_frame".

#pragma once

#include "assembler/debug/call_frame_records.h"

namespace kel {

// The size of a pointer in that encoding; 0 for one that is omitted.
uint32_t encoding_size(uint8_t encoding);

// Emits the pointer, without its encoding.
void cfi_emit_encoded(const encoded_pointer& pointer);

// Emits the FDE's instructions from `first` up to `end`. No advance may come before `first`. A
// ".cfi_label" names a place in one section only, so an FDE written twice defines it once.
enum class frame_labels : uint8_t { define, skip };
void output_cfi_instructions(const cfi_fde& fde, const cfi_insn* first, const cfi_insn* end,
                             frame_labels labels);

}  // namespace kel
