// Writes ".eh_frame" and ".debug_frame". What an FDE has in common with others, its initial
// instructions included, goes into a common information entry (CIE), which is written just before
// the first FDE that needs it. The FDEs of a link-once section go, with CIEs of their own, into a
// link-once section that is named after it.

#include <bit>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "assembler/debug/call_frame_instructions.h"
#include "assembler/debug/call_frames.h"
#include "assembler/debug/debug_data.h"
#include "assembler/settings.h"
#include "assembler/symbols/symbol_table.h"
#include "assembler/target_hooks.h"
#include "utility-library/linked_range.h"
#include "utility-library/scoped_value.h"

namespace kel {

namespace {

struct frame_format {
  frame_sections kind;
  std::string_view section_name;
  qiv::qiv_section_flags flags;
  kel_value cie_id;

  // Only ".eh_frame" is loaded, and only it has augmentation data.
  bool is_eh() const { return kind == EH_FRAME; }
};

constexpr frame_format frame_formats[] = {
    {EH_FRAME, ".eh_frame",
     qiv::QIV_SECTION_READONLY | qiv::QIV_SECTION_ALLOC | qiv::QIV_SECTION_LOAD |
         qiv::QIV_SECTION_DATA,
     0},
    {DEBUG_FRAME, ".debug_frame", debug_section_flags, UINT32_MAX},
};

constexpr uint8_t fde_encoding = qiv::DW_EH_PE_pcrel | qiv::DW_EH_PE_signed | qiv::DW_EH_PE_udata4;
constexpr int first_cie_version_with_sizes = 4;

uint32_t entry_alignment() { return std::countr_zero(tc_x86_dwarf2_addr_size()); }

void end_entry(symbol& end) {
  frag_align_fill(entry_alignment(), qiv::DW_CFA_nop, 0);
  symbol_set_here(end);
}

const cfi_insn* end_of_initial_instructions(const cfi_fde& fde) {
  const cfi_insn* insn = fde.instructions;
  while (insn != nullptr && may_be_initial(insn->kind)) insn = insn->next;
  return insn;
}

// Everything that an FDE puts into its CIE. FDEs with equal keys share one.
using cie_key = std::pair<const symbol*, std::vector<uint32_t>>;

cie_key cie_key_of(const cfi_fde& fde) {
  const expression& routine = fde.personality.value;
  const bool is_constant = routine.op == expr_op::constant;
  cie_key key{is_constant ? nullptr : routine.add_symbol,
              {fde.return_column, fde.is_signal_frame, fde.personality.encoding, fde.lsda.encoding,
               routine.add_number, is_constant && routine.is_unsigned}};
  const cfi_insn* const end = end_of_initial_instructions(fde);
  for (const cfi_insn* insn = fde.instructions; insn != end; insn = insn->next) {
    key.second.insert(key.second.end(),
                      {static_cast<uint32_t>(insn->kind), insn->reg, insn->operand});
  }
  return key;
}

std::string augmentation_of(const cfi_fde& fde, const frame_format& format) {
  std::string letters;
  if (format.is_eh()) {
    letters += 'z';
    if (fde.personality.present()) letters += 'P';
    if (fde.lsda.present()) letters += 'L';
    letters += 'R';
  }
  if (fde.is_signal_frame) letters += 'S';
  return letters;
}

void write_return_column(uint32_t column) {
  if (settings.cie_version_requested != 1) return emit_uleb128(column);
  if (column > UINT8_MAX) kel_error("return column number %d overflows in CIE version 1", column);
  emit_number(column, 1);
}

// One encoding for each letter behind the "z", and the personality's address behind its encoding.
void write_augmentation_data(const cfi_fde& fde) {
  emit_uleb128(1 + fde.personality.present() + encoding_size(fde.personality.encoding) +
               fde.lsda.present());
  if (fde.personality.present()) {
    frag_append_byte(fde.personality.encoding);
    cfi_emit_encoded(fde.personality);
  }
  if (fde.lsda.present()) frag_append_byte(fde.lsda.encoding);
  frag_append_byte(fde_encoding);
}

// ".eh_frame" is written first, and keeps the labels of an FDE that goes to both sections.
frame_labels labels_in(const cfi_fde& fde, const frame_format& format) {
  return format.is_eh() || !fde.sections.has(EH_FRAME) ? frame_labels::define : frame_labels::skip;
}

symbol& write_cie(const cfi_fde& fde, const frame_format& format) {
  symbol& start = temp_label_here();
  symbol& end = emit_length_field();
  emit_number(format.cie_id, dwarf_offset_size);
  emit_number(settings.cie_version_requested, 1);
  emit_c_string(augmentation_of(fde, format));
  if (settings.cie_version_requested >= first_cie_version_with_sizes) {
    emit_number(tc_x86_dwarf2_addr_size(), 1);
    frag_append_byte(0);  // segment selector size
  }
  emit_uleb128(1);  // code alignment
  emit_sleb128(x86_cie_data_alignment);
  write_return_column(fde.return_column);
  if (format.is_eh()) write_augmentation_data(fde);
  output_cfi_instructions(fde, fde.instructions, end_of_initial_instructions(fde),
                          labels_in(fde, format));
  end_entry(end);
  return start;
}

using written_cies = std::map<cie_key, symbol*>;

symbol& select_cie_for_fde(const cfi_fde& fde, const frame_format& format, written_cies& cies) {
  symbol*& cie = cies[cie_key_of(fde)];
  if (cie == nullptr) cie = &write_cie(fde, format);
  return *cie;
}

void cfi_output_fde(const cfi_fde& fde, symbol& cie, const frame_format& format) {
  symbol& end = emit_length_field();
  symbol& code_start = label_at(fde.section, fde.start);
  symbol& code_end = label_at(fde.section, *fde.end);
  if (format.is_eh()) {
    emit_difference(temp_label_here(), cie, dwarf_offset_size);
    cfi_emit_encoded({fde_encoding, symbol_expression(code_start)});
    emit_difference(code_end, code_start, encoding_size(fde_encoding));
    emit_uleb128(encoding_size(fde.lsda.encoding));
    cfi_emit_encoded(fde.lsda);
  } else {
    emit_section_offset(cie);
    emit_address(code_start);
    emit_difference(code_end, code_start, tc_x86_dwarf2_addr_size());
  }
  output_cfi_instructions(fde, end_of_initial_instructions(fde), nullptr, labels_in(fde, format));
  end_entry(end);
}

// The FDEs of one link-once section, or of all the other sections.
struct fde_group {
  const qiv::qiv_section* link_once_section;
  std::vector<cfi_fde*> fdes;
};

std::vector<fde_group> group_fdes(frame_sections kind) {
  std::vector<fde_group> groups;
  std::unordered_map<const qiv::qiv_section*, size_t> indexes;
  for (cfi_fde& fde : util::linked(cfi_first_fde())) {
    if (!fde.sections.has(kind)) continue;
    const qiv::qiv_section* section = fde.is_link_once ? fde.section : nullptr;
    const auto [entry, is_new] = indexes.try_emplace(section, groups.size());
    if (is_new) groups.push_back({section, {}});
    groups[entry->second].fdes.push_back(&fde);
  }
  return groups;
}

// What tells a link-once section from its kin: "$f" in ".text$f", or ".f" in ".text.f".
std::string_view name_suffix(std::string_view name) {
  const size_t start = std::min(name.find('$'), name.find('.', 1));
  return start == std::string_view::npos ? std::string_view{} : name.substr(start);
}

// Two groups may come to the same section, and then the first decides its flags.
void cfi_output_section(const qiv::qiv_section* link_once_section, const frame_format& format,
                        std::unordered_set<const qiv::qiv_section*>& opened) {
  std::string name{format.section_name};
  qiv::qiv_section_flags flags = format.flags;
  if (link_once_section != nullptr) {
    name += name_suffix(link_once_section->name);
    flags |=
        link_once_section->flags & (qiv::QIV_SECTION_LINK_ONCE | qiv::QIV_SECTION_LINK_DUPLICATES);
  }
  qiv::qiv_section* section = subseg_open(name, 0);
  if (opened.insert(section).second) section->flags = flags;
  section_raise_alignment(section, entry_alignment());
}

void write_group(const fde_group& group, const frame_format& format) {
  written_cies cies;
  for (cfi_fde* fde : group.fdes) {
    if (!fde->end) {
      kel_error("open CFI at the end of file; missing .cfi_endproc directive");
      fde->end = fde->start;
    }

    // ".eh_frame" has been written by now, and nothing else has room for these.
    if (!format.is_eh()) fde->personality = fde->lsda = {};
    cfi_output_fde(*fde, select_cie_for_fde(*fde, format, cies), format);
  }
}

}  // namespace

void cfi_finish() {
  // This output is as short as it can be, so it need not be watched for advances to shrink.
  const util::ScopedValue unwatched{settings.traditional_format_requested, true};
  std::unordered_set<const qiv::qiv_section*> opened;
  for (const frame_format& format : frame_formats) {
    for (const fde_group& group : group_fdes(format.kind)) {
      cfi_output_section(group.link_once_section, format, opened);
      write_group(group, format);
    }
  }
}

}  // namespace kel
