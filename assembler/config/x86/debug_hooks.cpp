// What the writers of debugging information ask of the target: register numbers, the frame on entry
// to a function, and the forms of an address and of an offset.

#include "assembler/config/x86/instruction.h"
#include "assembler/config/x86/relocations.h"
#include "assembler/debug/call_frames.h"
#include "assembler/directives/integer_data.h"
#include "assembler/expressions/parser.h"
#include "assembler/output_file.h"
#include "assembler/target_hooks.h"
#include "object-library/core/architecture.h"

namespace kel {
namespace {

using namespace x86;

constexpr uint32_t unwind_section_type = 0x70000001;

kel_value dwarf_number_of(const reg_entry& reg) {
  return reg.dwarf_number[in_64bit_code() ? 1 : 0];
}

}  // namespace

void tc_x86_cfi_register_number(expression& result) {
  const ScopedSetting naked = scoped_target_setting(&target_state::allow_naked_reg, true);
  const ScopedSetting pseudo = scoped_target_setting(&target_state::allow_pseudo_reg, true);
  result = parse_expression(expr_mode::evaluate);
  if (result.op != expr_op::register_) return;
  result = result.add_number < register_table.size()
               ? constant_expression(dwarf_number_of(register_table[result.add_number]))
               : expression{};
}

// The call has just pushed the return address.
void tc_x86_frame_initial_instructions() {
  const reg_entry& stack_pointer =
      register_table[(in_64bit_code() ? rax_row : eax_row) + sp_number];
  cfi_add_CFA_def_cfa(dwarf_number_of(stack_pointer), -x86_cie_data_alignment);
  cfi_add_CFA_offset(x86_dwarf2_return_column, x86_cie_data_alignment);
}

uint32_t tc_x86_dwarf2_addr_size() { return qiv::qiv_arch_bits_per_address(*output_file) / 8; }

void tc_pe_dwarf2_secrel_offset(symbol& sym, size_t size) {
  emit_expression({.add_symbol = &sym, .op = section_relative_op}, size);
}

std::optional<uint32_t> i386_section_type_name(std::string_view name) {
  return in_64bit_code() && name == "unwind" ? std::optional{unwind_section_type} : std::nullopt;
}

}  // namespace kel
