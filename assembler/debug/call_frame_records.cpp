// The records are linked lists among the notes. The offset of the canonical frame address (CFA) is
// followed as instructions are added, for the directives that are relative to it.

#include "assembler/debug/call_frame_records.h"

#include <cstdlib>

#include "assembler/debug/call_frames.h"
#include "assembler/fragments/subsection.h"
#include "assembler/notes.h"
#include "assembler/target_hooks.h"

namespace kel {

namespace {

// Records FDEs and their instructions for the output to read once assembly ends. `frames` holds
// the list of all entries and the choice of sections, while the state of an open entry hangs on
// the current subsection, so functions in different subsections can be open side by side.
// `cfi_fde_open` sets up that state, the `cfi_add_` functions append through it, and
// `cfi_fde_close` drops it but leaves the entry in the list. Those that use the open entry do not
// test for it, so callers must.
constinit struct {
  cfi_fde* first = nullptr;
  cfi_fde* last = nullptr;
  frame_sections cfi_sections_choice = EH_FRAME;
  frame_sections sections_in_use;  // all that were chosen for some FDE
  // Set when the first FDE takes its sections; from then on ".eh_frame" cannot be newly added
  // without an error.
  bool cfi_sections_used = false;
} frames;

void add(const cfi_insn& instruction) {
  // `tail` points at the link to fill next: the FDE's own `instructions` at first, later the
  // `next` of the last record. An empty list therefore needs no case of its own.
  cfi_insn**& tail = cfi_open_frame()->tail;
  *tail = notes_new<cfi_insn>(instruction);
  tail = &(*tail)->next;
}

// For the offsets that are stored as multiples of the data alignment.
void check_factored(kel_signed offset) {
  // The alignment may be negative, and the message prints it as unsigned. With 8, an offset of -16
  // passes and -12 is reported.
  const kel_signed alignment = std::abs(x86_cie_data_alignment);
  if (offset % alignment != 0) kel_error("register save offset not a multiple of %u", alignment);
}

void add_saved_register(cfi_kind kind, uint32_t reg, kel_signed offset) {
  add({kind, reg, static_cast<kel_value>(offset)});
  check_factored(offset);
}

void add_cfa_rule(cfi_kind kind, uint32_t reg, kel_signed offset) {
  add({kind, reg, static_cast<kel_value>(offset)});
  // Only negative CFA offsets are written factored, so one such as 12 needs no check.
  if (offset < 0) check_factored(offset);
  // Kept up to date for the directives that work from the present offset, such as
  // ".cfi_adjust_cfa_offset".
  cfi_open_frame()->cfa_offset = static_cast<kel_value>(offset);
}

}  // namespace

cfi_fde* cfi_first_fde() { return frames.first; }

void cfi_choose_sections(frame_sections choice) {
  // Dropping a section, or adding ".debug_frame", is allowed at any time.
  const bool adds_eh_frame = choice.has(EH_FRAME) && !frames.cfi_sections_choice.has(EH_FRAME);
  if (adds_eh_frame && frames.cfi_sections_used) kel_error("inconsistent uses of .cfi_sections");
  frames.cfi_sections_choice = choice;
}

void cfi_fde_open() {
  cfi_fde& fde = *notes_new<cfi_fde>();
  fde.section = current_section;
  fde.is_link_once =
      current_section->flags.has(qiv::QIV_SECTION_LINK_ONCE | qiv::QIV_SECTION_LINK_DUPLICATES);
  fde.start = current_position();
  fde.return_column = x86_dwarf2_return_column;

  (frames.last == nullptr ? frames.first : frames.last->next) = &fde;
  frames.last = &fde;
  // The first record goes into `instructions`, and the first advance is measured from the start of
  // the function.
  current_chain->cfi_data = notes_new<cfi_frame_state>(fde, &fde.instructions, fde.start);
}

void cfi_fde_take_sections() {
  // The choices add up. If one FDE takes ".eh_frame" and ".debug_frame" is chosen next, the second
  // FDE goes to both, and the first stays in ".eh_frame" alone.
  frames.sections_in_use |= frames.cfi_sections_choice;
  frames.cfi_sections_used = true;
  cfi_open_frame()->fde.sections = frames.sections_in_use;
}

void cfi_fde_close() {
  // The end must be stored first, because the entry is reached through the state that the next
  // line drops.
  cfi_open_frame()->fde.end = current_position();
  current_chain->cfi_data = nullptr;
}

void cfi_fde_set_return_column(uint32_t reg) { cfi_open_frame()->fde.return_column = reg; }

void cfi_add_CFA_advance_loc() {
  const frag_position here = current_position();
  const frag_position last = std::exchange(cfi_open_frame()->last_address, here);
  // Directives at the very start of a function add no advance, so their instructions can still
  // count as initial and move into the CIE.
  if (gap_between(last, here) != code_gap::none) {
    add({.kind = cfi_kind::advance_loc, .position = here});
  }
}

void cfi_add_CFA_offset(uint32_t reg, kel_signed offset) {
  add_saved_register(cfi_kind::offset, reg, offset);
}

void cfi_add_CFA_val_offset(uint32_t reg, kel_signed offset) {
  add_saved_register(cfi_kind::val_offset, reg, offset);
}

void cfi_add_CFA_def_cfa(uint32_t reg, kel_signed offset) {
  add_cfa_rule(cfi_kind::def_cfa, reg, offset);
}

void cfi_add_CFA_def_cfa_offset(kel_signed offset) {
  add_cfa_rule(cfi_kind::def_cfa_offset, 0, offset);
}

void cfi_add_CFA_def_cfa_register(uint32_t reg) { add({cfi_kind::def_cfa_register, reg}); }
void cfi_add_CFA_register(uint32_t reg, uint32_t holder) {
  add({cfi_kind::register_, reg, holder});
}
void cfi_add_CFA_restore(uint32_t reg) { add({cfi_kind::restore, reg}); }
void cfi_add_CFA_undefined(uint32_t reg) { add({cfi_kind::undefined, reg}); }
void cfi_add_CFA_same_value(uint32_t reg) { add({cfi_kind::same_value, reg}); }
void cfi_add_CFA_window_save() { add({cfi_kind::window_save}); }

void cfi_add_CFA_remember_state() {
  add({cfi_kind::remember_state});
  cfi_frame_state& frame = *cfi_open_frame();
  // Pushes the offset on a stack, so remembered states can nest.
  frame.saved_offsets = notes_new<cfa_saved_offset>(frame.saved_offsets, frame.cfa_offset);
}

void cfi_add_CFA_restore_state() {
  add({cfi_kind::restore_state});
  cfi_frame_state& frame = *cfi_open_frame();
  // With nothing remembered, the tracked offset stays as it is, though the instruction is already
  // in the list.
  if (frame.saved_offsets == nullptr) {
    return kel_error("CFI state restore without previous remember");
  }
  // If the offset was 16 when remembered and is 8 now, later relative directives count from 16
  // again.
  frame.cfa_offset = frame.saved_offsets->offset;
  frame.saved_offsets = frame.saved_offsets->next;
}

void cfi_add_escape(const expression& byte) {
  // The record keeps a pointer, and the caller's expression is a local, so a copy goes into the
  // notes.
  add({.kind = cfi_kind::escape, .value = notes_new<expression>(byte)});
}

void cfi_add_val_encoded_addr(uint32_t reg, const encoded_pointer& address) {
  add({.kind = cfi_kind::val_encoded_addr,
       .reg = reg,
       .operand = address.encoding,
       .value = notes_new<expression>(address.value)});
}

void cfi_add_label_insn(std::string_view name) {
  // The name is copied for the same reason: it is needed when the frame is written, long after the
  // directive was read.
  add({.kind = cfi_kind::label, .name = notes_copy(name).data()});
}

}  // namespace kel
