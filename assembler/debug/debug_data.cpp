// Numbers go straight into the frag. Whatever depends on a label goes the way of any expression,
// and becomes a fixup.

#include "assembler/debug/debug_data.h"

#include "assembler/directives/integer_data.h"
#include "assembler/fragments/leb128_encoding.h"
#include "assembler/settings.h"
#include "assembler/symbols/symbol_table.h"
#include "assembler/target_hooks.h"

namespace kel {

namespace {

// Appends the fields of debug records to the current frag. Known numbers are encoded at once into
// bytes reserved there, while addresses, differences and section offsets are handed on as symbols
// or expressions. A unit starts with a length field whose end label the caller must move to the
// end after writing the last byte. The caller also chooses the section beforehand, except with the
// functions that take or open one.
void emit_leb128(kel_value value, bool is_signed) {
  leb128_encode(frag_append_fixed(leb128_size(value, is_signed)), value, is_signed);
}

void emit_length_between(symbol& field, symbol& end) {
  expression length = binary_expression(end, expr_op::subtract, field);
  // The label stands before the length field, but the length does not count the field itself. With
  // the field at 0 and the end at 20, the value is 20 - 4 = 16.
  length.add_number -= dwarf_offset_size;
  emit_expression(length, dwarf_offset_size);
}

symbol& named_label_here(std::string_view name) {
  return symbol_create_listed(name, current_section, current_frag, frag_current_offset());
}

}  // namespace

qiv::qiv_section* open_debug_section(std::string_view name) {
  qiv::qiv_section* section = subseg_open(name, 0);
  section->flags = debug_section_flags;
  return section;
}

qiv::qiv_section* open_debug_string_section(std::string_view name) {
  qiv::qiv_section* section = open_debug_section(name);
  section->flags |= qiv::QIV_SECTION_MERGE | qiv::QIV_SECTION_STRINGS;
  // Strings of single bytes, which the linker may merge when they are equal.
  section->entry_size = 1;
  return section;
}

void emit_number(kel_value value, size_t size) {
  number_to_chars_littleendian(frag_append_fixed(size), value, size);
}

void emit_uleb128(kel_value value) { emit_leb128(value, false); }
void emit_sleb128(kel_signed value) { emit_leb128(static_cast<kel_value>(value), true); }

void emit_c_string(std::string_view text) {
  // One byte more than the text, for the final zero. `cursor_append` moves `bytes` past the text,
  // so the zero lands right behind it.
  uint8_t* bytes = frag_append_fixed(text.size() + 1);
  cursor_append(bytes, util::as_bytes(text));
  *bytes = 0;
}

void emit_address(symbol& label) {
  emit_expression(symbol_expression(label), tc_x86_dwarf2_addr_size());
}

void emit_difference(symbol& to, symbol& from, size_t size) {
  emit_expression(binary_expression(to, expr_op::subtract, from), size);
}

void emit_section_offset(symbol& label) { tc_pe_dwarf2_secrel_offset(label, dwarf_offset_size); }

symbol& emit_length_field() {
  // The end label is only provisionally here. If the caller never moved it, it would equal the
  // start of the field and the length would come out as -4.
  symbol& end = temp_label_here();
  emit_length_between(temp_label_here(), end);
  return end;
}

symbol& debug_unit_header_begin(qiv::qiv_section* section) {
  subseg_select(section, 0);
  if (!settings.dwarf_line_sections_per_function) return emit_length_field();

  // The unit may end in another section, and then the linker works its length out.
  symbol& start = named_label_here(".Ldebug_line_start");
  symbol& end = named_label_here(".Ldebug_line_end");
  emit_length_between(start, end);
  return end;
}

}  // namespace kel
