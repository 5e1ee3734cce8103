/*
 * Reserves or fills space in the current section for directives that repeat bytes, patterns or
 * no-operations. A handler parses its operands and picks a route: a known amount becomes a fill
 * frag, and one that is not yet constant becomes a space frag whose size is a symbol. The absolute
 * section takes no frags, so there the code advances absolute_location_counter or reports an
 * error. While pending_common_symbol is set, s_space enlarges that symbol instead of adding bytes.
 * Fill values other than 0 pass through accept_nonzero_fill where the section may be unable to
 * hold them.
 */
#include "assembler/directives/space.h"

#include <algorithm>
#include <limits>

#include "assembler/directives/integer_data.h"
#include "assembler/directives/operands.h"
#include "assembler/directives/statement_end.h"
#include "assembler/directives/statement_reader.h"
#include "assembler/expressions/parser.h"
#include "assembler/fragments/subsection.h"
#include "assembler/settings.h"
#include "assembler/symbols/symbol.h"
#include "assembler/target_hooks.h"
#include "utility-library/scoped_value.h"

namespace kel {
namespace {

// A fill that is no single byte is emitted element by element, and only so often.
constexpr kel_value max_emitted_elements = 1024;

// Wider .fill elements are clamped to this many bytes.
constexpr kel_signed max_fill_size = 8;

// So many no-operations are assembled one by one; more are the same byte repeated.
constexpr kel_value max_assembled_nops = 4096;

// Ends the frag with a part of `size` bytes that hold `value`, and beyond its four are 0.
void add_pattern(frag_kind kind, unsigned size, kel_value value, symbol* amount, kel_value repeat) {
  uint8_t* pattern = frag_add_variable(kind, size, static_cast<uint16_t>(size), 0, amount, repeat);
  number_to_chars_littleendian(pattern, value, size);
}

// Builds a symbol for count times element size, for counts that are only known later. With n
// elements of 4 bytes it stands for n * 4; for single bytes the count itself will do.
symbol& byte_count_symbol(const expression& count, unsigned element_size) {
  symbol& elements = expr_build_symbol(count);
  if (element_size == 1) return elements;
  return expr_build_symbol(
      binary_expression(elements, expr_op::multiply, expr_build_uconstant(element_size)));
}

void report_space_too_large(kel_value count) {
  kel_error("size value for space directive too large: %lx", count);
}

void report_variable_space_in_absolute_section() {
  kel_error("space allocation too complex in absolute section");
}

// Tells whether a fill frag with a one-byte pattern can do the job. For wider elements only 0
// qualifies, as its bytes are all alike. A single byte may be written signed or unsigned, so -128
// to 255 pass and 256 does not.
bool is_one_repeated_byte(const expression& fill, unsigned element_size) {
  if (element_size > 1) return is_constant_zero(fill);
  const kel_signed value = as_signed(fill.add_number);
  return fill.op == expr_op::constant && value >= std::numeric_limits<int8_t>::min() &&
         value <= std::numeric_limits<uint8_t>::max();
}

// A zero fill is not checked, so it never warns. Otherwise the low byte is kept: -1 becomes 0xff.
uint8_t fill_byte(const expression& fill) {
  return !is_constant_zero(fill) && accept_nonzero_fill() ? fill.add_number : 0;
}

// These three return the number of bytes, or that of one element if the count is not known.

kel_value emit_elements(expression count, unsigned element_size, const expression& fill) {
  expr_resolve(count);
  // Elements are written out one at a time, so their number must be known now. The error paths
  // return one element's size, which s_space still uses for its test for an odd size.
  if (count.op != expr_op::constant) {
    kel_error("unsupported variable size or fill value");
    return element_size;
  }
  if (count.add_number > max_emitted_elements) {
    report_space_too_large(count.add_number);
    return element_size;
  }
  for (kel_value i = 0; i < count.add_number; ++i) emit_expression(fill, element_size);
  return count.add_number * element_size;
}

kel_value reserve_known_space(kel_value count, unsigned element_size, const expression& fill) {
  // A count of 2 GiB or more is negative in 32 bits, and is reported as such.
  if (as_signed(count) < 0) {
    kel_warn(".space repeat count is negative (%ld), ignored", count);
    return 0;
  }
  if (count == 0) {
    if (!settings.mri_mode) kel_warn(".space repeat count is zero, ignored");
    return 0;
  }
  // Dividing first keeps the product below from overflowing. With 4-byte elements the largest
  // count is 536870911, which makes 2147483644 bytes.
  if (count > std::numeric_limits<kel_signed>::max() / element_size) {
    report_space_too_large(count);
    return 0;
  }

  const kel_value size = count * element_size;
  if (current_section == absolute_section) {
    // Called for its warning alone; no byte is stored here, so the result does not matter.
    if (!is_constant_zero(fill)) accept_nonzero_fill();
    absolute_location_counter += size;
  } else if (pending_common_symbol != nullptr) {
    // The value of a pending common symbol serves as its running size, so space adds to it.
    S_SET_VALUE(*pending_common_symbol, S_GET_VALUE(*pending_common_symbol) + size);
  } else {
    add_pattern(frag_kind::fill, 1, fill_byte(fill), nullptr, size);
  }
  return size;
}

kel_value reserve_space(expression count, unsigned element_size, const expression& fill) {
  // Neither the absolute section nor a common symbol can wait for a later value, so the count is
  // resolved first. Elsewhere it may stay symbolic.
  if (current_section == absolute_section || pending_common_symbol != nullptr) expr_resolve(count);
  if (count.op == expr_op::constant) {
    return reserve_known_space(count.add_number, element_size, fill);
  }
  if (current_section == absolute_section) {
    report_variable_space_in_absolute_section();
    // Leaves the absolute section after the error, because the frag added below needs a section
    // that takes frags.
    subseg_select(text_section, 0);
  }
  if (pending_common_symbol != nullptr) {
    kel_error("space allocation too complex in common section");
    pending_common_symbol = nullptr;
  }
  add_pattern(frag_kind::space, 1, fill_byte(fill), &byte_count_symbol(count, element_size), 0);
  return element_size;
}

// Only the counter moves: ".fill 3, 4" advances it by 12.
void fill_absolute_section(const expression& repeat, unsigned size, kel_value value) {
  if (repeat.op != expr_op::constant) {
    kel_error("non-constant fill count for absolute section");
  } else if (value != 0) {
    kel_error("attempt to fill absolute section with non-zero value");
  }
  absolute_location_counter += repeat.add_number * size;
}

void emit_fill(const expression& repeat, unsigned size, kel_value value) {
  // A constant count of 0 does nothing and gives no message; a negative one is warned about.
  if (repeat.op == expr_op::constant && as_signed(repeat.add_number) <= 0) {
    if (repeat.add_number != 0) kel_warn("repeat < 0; .fill ignored");
    return;
  }
  if (size == 0) return;
  if (current_section == absolute_section) return fill_absolute_section(repeat, size, value);

  if (value != 0 && section_is_zero_fill(current_section)) {
    kel_error("attempt to fill section `%s' with non-zero value", current_section->name);
  }
  // The two kinds count differently: a fill frag gets the number of repeats, a space frag the
  // number of bytes. ".fill 3, 2, 1" repeats the pattern 01 00 three times, while a symbolic n
  // with size 2 passes n * 2.
  if (repeat.op == expr_op::constant) {
    add_pattern(frag_kind::fill, size, value, nullptr, repeat.add_number);
  } else {
    add_pattern(frag_kind::space, size, value, &byte_count_symbol(repeat, size), 0);
  }
}

// Returns how many bytes that added, or 0 if their number is not fixed.
kel_value assemble_nop() {
  // The start is kept as frag and offset together, because assembling may go on in another frag
  // and the distance must span both.
  const frag& start = *current_frag;
  const kel_value start_offset = frag_current_offset();
  char text[] = "nop";
  // Puts the cursor on the NUL behind "nop" during the call, so that code looking at it sees an
  // ended statement; the real position returns at the end of the scope.
  const util::ScopedValue position{input_position, std::end(text) - 1};
  md_assemble(text);
  const std::optional<kel_value> size =
      frag_position_distance(start, start_offset, *current_frag, frag_current_offset());
  return size.value_or(0);
}

void repeat_nop(kel_value count) {
  if (current_section == absolute_section) {
    absolute_location_counter += count;
  } else {
    add_pattern(frag_kind::fill, 1, i386_nop_opcode, nullptr, count);
  }
}

// A missing, variable or negative control yields 0; the last two also give a message.
uint8_t parse_nop_control() {
  if (!accept_comma()) return 0;
  const expression control = parse_expression();
  if (control.op != expr_op::constant) {
    kel_error("unsupported variable nop control in .nops directive");
    return 0;
  }
  if (as_signed(control.add_number) < 0) {
    kel_warn("negative nop control byte, ignored");
    return 0;
  }
  return static_cast<uint8_t>(control.add_number);
}

}  // namespace

void s_space(int element_size) {
  i386_data_directive_hook(1);
  const MriField field;
  // Entries such as .space pass no element size, and 0 is raised to 1 here.
  const auto size = static_cast<unsigned>(std::max(element_size, 1));
  const expression count = parse_expression();
  const expression fill = accept_comma() ? parse_expression() : constant_expression(0);

  // ".space 4, 0x90" reserves space with a one-byte pattern. ".dcb.w 4, 5" has a 2-byte element
  // that is not 0, so it is emitted four times, for 8 bytes.
  const kel_value bytes = section_holds_bytes(current_section) && !is_one_repeated_byte(fill, size)
                              ? emit_elements(count, size, fill)
                              : reserve_space(count, size, fill);
  // In MRI mode an odd size asks for alignment later. If the count was unknown, `bytes` is the
  // size of one element, so a variable count of single bytes counts as odd.
  if (settings.mri_mode && bytes % 2 != 0) mri_pending_alignment = true;
  require_end_of_statement();
}

void s_fill(int) {
  i386_data_directive_hook(1);
  const expression repeat = parse_expression();
  // Without further operands, .fill repeats a single byte of 0.
  kel_signed size = accept_comma() ? as_signed(parse_absolute_value()) : 1;
  const kel_value value = accept_comma() ? parse_absolute_value() : 0;

  if (size > max_fill_size) {
    kel_warn(".fill size clamped to %d", max_fill_size);
    size = max_fill_size;
  }
  // The sign is tested before the cast to unsigned, which would turn a negative size into a huge
  // one.
  if (size < 0) {
    kel_warn("size negative; .fill ignored");
  } else {
    emit_fill(repeat, static_cast<unsigned>(size), value);
  }
  require_end_of_statement();
}

void s_nop(int) {
  i386_data_directive_hook(1);
  const expression count = parse_expression();
  require_end_of_statement();

  // The operand counts bytes, not instructions. A variable, zero or negative one asks for 1 byte,
  // which one no-operation satisfies.
  const bool is_counted = count.op == expr_op::constant && as_signed(count.add_number) > 0;
  const kel_value wanted = is_counted ? count.add_number : 1;
  for (kel_value done = 0; done < wanted;) {
    // With one-byte no-operations, ".nop 5000" assembles 4096 and leaves 904 to repeat_nop.
    if (done >= max_assembled_nops) return repeat_nop(wanted - done);
    const kel_value added = assemble_nop();
    // A size of 0 means that progress cannot be measured, and going on might never end the loop.
    if (added == 0) return;
    done += added;
  }
}

void s_nops(int) {
  i386_data_directive_hook(1);
  const expression size = parse_expression();
  const uint8_t control = parse_nop_control();
  require_end_of_statement();

  if (current_section == absolute_section) return report_variable_space_in_absolute_section();
  // The size always goes in as a symbol, even when constant, and the one pattern byte carries the
  // control value.
  add_pattern(frag_kind::nop_space, 1, control, &expr_build_symbol(size), 0);
}

// Judges the section, not the value, which it never sees. Callers must test for 0 first, or a
// harmless zero fill would draw the warning.
bool accept_nonzero_fill() {
  if (current_section == absolute_section) {
    kel_warn("ignoring fill value in absolute section");
  } else if (section_is_zero_fill(current_section)) {
    kel_warn("ignoring fill value in section `%s'", current_section->name);
  } else {
    return true;
  }
  return false;
}

}  // namespace kel
