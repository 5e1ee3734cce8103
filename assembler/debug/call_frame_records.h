// What the call-frame directives record: one frame description entry (FDE) for each function, with
// its instructions in order. Each subsection has at most one FDE open.

#pragma once

#include <cstdint>
#include <optional>

#include "assembler/debug/code_position.h"
#include "assembler/expressions/expression.h"
#include "object-library/debug/dwarf_constants.h"
#include "utility-library/flag_set.h"

namespace kel {

enum class cfi_kind : uint8_t {
  // These take the operands in their comments, and may go into a common information entry (CIE).
  offset,            // reg, operand
  val_offset,        // reg, operand
  def_cfa,           // reg, operand
  def_cfa_register,  // reg
  def_cfa_offset,    // operand
  register_,         // reg, operand
  restore,           // reg
  undefined,         // reg
  same_value,        // reg
  restore_state,
  window_save,

  // The first of these ends an FDE's initial instructions.
  advance_loc,  // position
  remember_state,
  escape,            // value, which is one byte
  val_encoded_addr,  // reg, value, and its encoding as the operand
  label,             // name
};

constexpr bool may_be_initial(cfi_kind kind) { return kind < cfi_kind::advance_loc; }

struct cfi_insn {
  cfi_kind kind;
  uint32_t reg = 0;
  kel_value operand = 0;  // an offset or a second register
  frag_position position = {};
  const expression* value = nullptr;
  const char* name = nullptr;
  cfi_insn* next = nullptr;
};

// The address of a personality routine or of a language-specific data area (LSDA).
struct encoded_pointer {
  uint8_t encoding = qiv::DW_EH_PE_omit;
  expression value;

  bool present() const { return encoding != qiv::DW_EH_PE_omit; }
};

constexpr bool is_pc_relative(uint8_t encoding) {
  return (encoding & qiv::dwarf_pointer_base_mask) == qiv::DW_EH_PE_pcrel;
}

using frame_sections = util::FlagSet<struct frame_sections_tag, uint8_t>;
inline constexpr frame_sections EH_FRAME{0x1};
inline constexpr frame_sections DEBUG_FRAME{0x2};

struct cfi_fde {
  cfi_fde* next = nullptr;
  qiv::qiv_section* section = nullptr;
  bool is_link_once = false;  // of the section, when the FDE was opened
  frag_position start;
  std::optional<frag_position> end;
  cfi_insn* instructions = nullptr;
  encoded_pointer personality;
  encoded_pointer lsda;
  uint32_t return_column = 0;
  bool is_signal_frame = false;
  frame_sections sections;
};

struct cfa_saved_offset {
  cfa_saved_offset* next;
  kel_value offset;
};

// What is kept only while an FDE is open.
struct cfi_frame_state {
  cfi_fde& fde;
  cfi_insn** tail;
  frag_position last_address;
  kel_value cfa_offset = 0;
  cfa_saved_offset* saved_offsets = nullptr;
};

// In the order in which they were opened.
cfi_fde* cfi_first_fde();

// Sets the sections that later FDEs go to. Once chosen for one FDE, a section stays chosen.
void cfi_choose_sections(frame_sections choice);

// Null when the current subsection has no FDE open.
inline cfi_frame_state* cfi_open_frame() { return current_chain->cfi_data; }

void cfi_fde_open();

// The rest act on the open FDE, at the current position.

void cfi_fde_take_sections();
void cfi_fde_close();
void cfi_fde_set_return_column(uint32_t reg);

// Records an advance if the code has moved on since the last one.
void cfi_add_CFA_advance_loc();

void cfi_add_CFA_val_offset(uint32_t reg, kel_signed offset);
void cfi_add_CFA_def_cfa_register(uint32_t reg);
void cfi_add_CFA_def_cfa_offset(kel_signed offset);
void cfi_add_CFA_register(uint32_t reg, uint32_t holder);
void cfi_add_CFA_restore(uint32_t reg);
void cfi_add_CFA_undefined(uint32_t reg);
void cfi_add_CFA_same_value(uint32_t reg);
void cfi_add_CFA_remember_state();
void cfi_add_CFA_restore_state();
void cfi_add_CFA_window_save();
void cfi_add_escape(const expression& byte);
void cfi_add_val_encoded_addr(uint32_t reg, const encoded_pointer& address);
void cfi_add_label_insn(std::string_view name);

}  // namespace kel
