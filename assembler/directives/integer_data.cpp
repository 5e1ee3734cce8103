#include "assembler/directives/integer_data.h"

#include <algorithm>
#include <cstring>

#include "assembler/debug_info_hooks.h"
#include "assembler/directives/statement_end.h"
#include "assembler/directives/statement_reader.h"
#include "assembler/expressions/big_number.h"
#include "assembler/expressions/lone_decimal.h"
#include "assembler/expressions/parser.h"
#include "assembler/expressions/plain_names.h"
#include "assembler/fragments/subsection.h"
#include "assembler/settings.h"
#include "assembler/shortcuts.h"
#include "assembler/symbols/symbol.h"
#include "assembler/target_hooks.h"

namespace kel {
namespace {

constexpr uint8_t sign_byte(bool negative) { return negative ? 0xff : 0; }

[[gnu::cold, gnu::noinline]] void report_truncation(kel_value value, kel_value kept) {
  kel_warn("value 0x%lx truncated to 0x%lx", value, value & kept);
}

// A value fits when it does as an unsigned or as a signed number.
inline void check_constant_fits(kel_value value, unsigned size) {
  const kel_value kept = (kel_value{1} << 8 * size) - 1;
  const kel_value most_negative = ~(kept >> 1);
  if (value > kept && value < most_negative) [[unlikely]]
    report_truncation(value, kept);
}

inline void store_constant(const expression& value, util::MutableBytes field) {
  if (field.size() < sizeof(kel_value)) {
    check_constant_fits(value.add_number, field.size());
    return number_to_chars_littleendian(field.data(), value.add_number, field.size());
  }
  util::store_little_endian(field.data(), sizeof(kel_value), value.add_number);
  std::fill(field.begin() + sizeof(kel_value), field.end(), sign_byte(value.extra_bit));
}

uint8_t big_number_byte(size_t index) {
  return static_cast<uint8_t>(big_number[index / sizeof(LITTLENUM)] >>
                              8 * (index % sizeof(LITTLENUM)));
}

// Bytes of the number that do not fit must be copies of the sign of those that do.
void store_big_number(size_t digit_count, bool negative, util::MutableBytes field) {
  const size_t size = digit_count * sizeof(LITTLENUM);
  for (size_t i = 0; i < field.size(); ++i) {
    field[i] = i < size ? big_number_byte(i) : sign_byte(negative);
  }
  const uint8_t sign = sign_byte(static_cast<int8_t>(field.back()) < 0);
  for (size_t i = field.size(); i < size; ++i) {
    if (big_number_byte(i) == sign) continue;
    if (field.size() == 1) return kel_warn("bignum truncated to %d byte", field.size());
    return kel_warn("bignum truncated to %d bytes", field.size());
  }
}

// Makes the negation of a symbol whose value is a big number that number's two's complement.
bool negate_big_symbol(expression& value) {
  if (value.op != expr_op::uminus || value.add_number != 0) return false;
  if (symbol_is_constant(*value.add_symbol)) return false;
  const expression& operand = symbol_value_expression(*value.add_symbol);
  if (!is_big_integer(operand)) return false;
  value = operand;
  negate_digits(std::span{big_number}.first(value.add_number));
  return true;
}

void make_data_fixup(expression& value, util::MutableBytes field, qiv::qiv_reloc_code code) {
  // A field of a usual size is cleared by one store.
  switch (field.size()) {
    case sizeof(uint8_t): std::memset(field.data(), 0, sizeof(uint8_t)); break;
    case sizeof(uint16_t): std::memset(field.data(), 0, sizeof(uint16_t)); break;
    case sizeof(uint32_t): std::memset(field.data(), 0, sizeof(uint32_t)); break;
    case sizeof(uint64_t): std::memset(field.data(), 0, sizeof(uint64_t)); break;
    default: std::fill(field.begin(), field.end(), 0);
  }
  i386_data_fixup_new(current_frag, frag_offset_of(field.data()), field.size(), value, code);
}

[[gnu::noinline, gnu::flatten]] void emit_any_value(expression value, unsigned size,
                                                    qiv::qiv_reloc_code code) {
  const bool is_negated_big = negate_big_symbol(value);
  make_storable(value);
  if (!admit_data(value, size)) return;

  const util::MutableBytes field{frag_append_fixed(size), size};
  if (code == qiv::QIV_RELOC_NONE && value.op == expr_op::constant) {
    store_constant(value, field);
  } else if (code == qiv::QIV_RELOC_NONE && value.op == expr_op::big) {
    store_big_number(value.add_number, is_negated_big, field);
  } else {
    make_data_fixup(value, field, code);
  }
}

// Parses the values from the cursor on, emits them, and counts them.
[[gnu::flatten]] unsigned emit_values(unsigned size, bool image_relative) {
  unsigned count = 0;
  do {
    expression value;
    const bool is_decimal = expr_take_lone_decimal(value);
    const bool is_named = !is_decimal && expr_take_plain_names(value);
    if (!is_decimal && !is_named) expr_parse(0, value, expr_mode::normal);
    if (image_relative) {
      if (value.op != expr_op::symbol) kel_fatal("rva without symbol");
      value.op = expr_op::symbol_rva;
    }
    if (is_named) {
      emit_symbolic_value(value, size);
    } else {
      emit_expression(value, size);
    }
    ++count;
  } while (accept_char(','));
  return count;
}

void data_values_worker(unsigned size, bool image_relative) {
  const MriField field;
  if (is_statement_end_next()) return;
  if (size == address_sized) size = i386_address_bytes();
  i386_data_directive_hook(size);

  const unsigned count = emit_values(size, image_relative);
  if (settings.mri_mode && size == 1 && count % 2 != 0) mri_pending_alignment = true;
  require_end_of_statement();
}

// A value that the general path would store as it stands: the bytes are taken from the frag and
// written, with the one check that a constant needs.
// Each usual size has its own case, in which the check compares with constants.
inline void store_number(kel_value value, unsigned size) {
  uint8_t* bytes = frag_append_fixed(size);
  switch (size) {
    case sizeof(uint8_t):
      check_constant_fits(value, sizeof(uint8_t));
      *bytes = static_cast<uint8_t>(value);
      break;
    case sizeof(uint16_t):
      check_constant_fits(value, sizeof(uint16_t));
      util::store_little_endian(bytes, sizeof(uint16_t), value);
      break;
    case sizeof(uint32_t): util::store_little_endian(bytes, sizeof(uint32_t), value); break;
    default:
      if (size < sizeof(kel_value)) check_constant_fits(value, size);
      number_to_chars_littleendian(bytes, value, size);
  }
}

// Most data statements of a compiler are a few short decimals in a section that holds bytes, and
// outside MRI mode: those are stored here without being made expressions. False, with nothing
// read, when the statement does not begin so; a value of another kind hands the rest of the
// statement to the general path.
bool take_decimal_values(unsigned size) {
  if (size == address_sized || size > sizeof(kel_value) || settings.mri_mode ||
      current_section != eh_frame_unwatched_section || !section_holds_bytes(current_section) ||
      plain_road(shortcut::decimal_data)) {
    return false;
  }
  lone_decimal scan = scan_lone_decimal(input_position);
  if (!stands_alone(scan)) return false;
  i386_data_directive_hook(size);
  while (true) {
    input_position = scan.end;
    store_number(value_of(scan), size);
    if (!accept_char(',')) break;
    scan = scan_lone_decimal(input_position);
    if (!stands_alone(scan)) {
      emit_values(size, false);
      break;
    }
  }
  require_end_of_statement();
  return true;
}

}  // namespace

void s_byte(int size) {
  if (!take_decimal_values(size)) data_values_worker(size, false);
}

void s_rva(int size) { data_values_worker(size, true); }

void emit_expression_bytes(const expression& expr, unsigned size, qiv::qiv_reloc_code code) {
  int remaining_size = static_cast<int>(size);
  if (eh_frame_check_advance(expr, remaining_size)) return;
  size = remaining_size;

  const bool is_plain_number = expr.op == expr_op::constant && code == qiv::QIV_RELOC_NONE &&
                               section_holds_bytes(current_section) && size <= sizeof(kel_value);
  if (!is_plain_number) return emit_any_value(expr, size, code);
  store_constant(expr, {frag_append_fixed(size), size});
}

// In a section that holds bytes and is not watched for call-frame advances, a value that refers to
// symbols needs none of the general path's checks: its field is cleared and a fixup is queued.
void emit_symbolic_value(expression& value, unsigned size) {
  const bool is_symbolic = value.op == expr_op::symbol || value.op == expr_op::symbol_rva ||
                           value.op == expr_op::subtract || value.op >= expr_op::first_target;
  if (!is_symbolic || current_section != eh_frame_unwatched_section ||
      !section_holds_bytes(current_section)) {
    return emit_expression(value, size);
  }
  make_data_fixup(value, {frag_append_fixed(size), size}, qiv::QIV_RELOC_NONE);
}

void make_storable(expression& value) {
  if (is_missing(value)) {
    kel_warn("zero assumed for missing expression");
    value = constant_expression(0);
  } else if (is_float(value)) {
    report_invalid_big(value);
    value = constant_expression(0);
  } else if (value.op == expr_op::register_) {
    kel_warn("register value used as expression");
    value = constant_expression(value.add_number);
  }
}

bool admit_data(const expression& value, unsigned size) {
  if (current_section == absolute_section) {
    if (!is_constant_zero(value)) kel_error("attempt to store value in absolute section");
    absolute_location_counter += size;
    return false;
  }
  if (section_is_zero_fill(current_section) && !is_constant_zero(value)) {
    kel_error("attempt to store non-zero value in section `%s'", current_section->name);
  }
  return true;
}

qiv::qiv_section* parse_expression_keep_symbols(expression& expr) {
  return expr_parse(0, expr, expr_mode::normal);
}

}  // namespace kel
