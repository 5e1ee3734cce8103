#include "assembler/directives/common_symbols.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <string>

#include "assembler/directives/alignment.h"
#include "assembler/directives/operands.h"
#include "assembler/directives/statement_end.h"
#include "assembler/directives/statement_reader.h"
#include "assembler/directives/symbol_names.h"
#include "assembler/expressions/parser.h"
#include "assembler/format_hooks.h"
#include "assembler/fragments/subsection.h"
#include "assembler/settings.h"
#include "assembler/symbols/labels.h"
#include "assembler/symbols/symbol_table.h"

namespace kel {
namespace {

// Behind whatever the source itself puts into ".bss".
constexpr int32_t local_common_subsection = 1;

constexpr int alignment_in_bytes = 2;
constexpr kel_value largest_natural_alignment = 8;

// Beyond this the symbol's end lies before its start in 32-bit addresses.
constexpr kel_value largest_local_common = std::numeric_limits<kel_signed>::max();

// The fields "type" and "hptype" of the MRI form, which mean nothing here.
constexpr int mri_type_fields = 2;

std::optional<kel_value> parse_common_size() {
  expression size;
  parse_absolute_expr(size);
  if (size.op == expr_op::absent) {
    kel_error("missing size expression");
  } else if (is_negative_constant(size)) {
    kel_warn("size (%ld) out of range, ignored", size.add_number);
  } else {
    return size.add_number;
  }
  skip_rest_of_statement();
  return std::nullopt;
}

// The first size that a symbol is given holds.
kel_value settled_size(symbol& sym, kel_value size) {
  const kel_value earlier = S_GET_VALUE(sym);
  if (earlier == 0 || earlier == size) return size;
  kel_warn("size of \"%s\" is already %ld; not changing to %ld", S_GET_NAME(sym), earlier, size);
  return earlier;
}

void make_common(symbol& sym) {
  S_SET_EXTERNAL(sym);
  S_SET_SEGMENT(sym, common_section);
}

unsigned natural_alignment(kel_value size) {
  return std::bit_width(std::clamp<kel_value>(size, 1, largest_natural_alignment)) - 1;
}

// A numbered block is named by its digits and the label of the line.
symbol& parse_mri_block_name() {
  if (!util::is_digit(*input_position)) return symbol_find_or_create(expr_get_symbol_name());
  std::string name;
  while (util::is_digit(*input_position)) name += *input_position++;
  if (current_line_label != nullptr) name += S_GET_NAME(*current_line_label);
  return symbol_find_or_create(name);
}

// The block stays open, and the space directives that follow add to its size.
void open_mri_common_block() {
  const MriField field;
  skip_blank();
  symbol& block = parse_mri_block_name();
  if (accept_comma()) parse_absolute_value();
  if (S_IS_DEFINED(block) && !S_IS_COMMON(block)) return report_already_defined(S_GET_NAME(block));

  make_common(block);
  pending_common_symbol = &block;
  if (current_line_label != nullptr) place_in_common_block(*current_line_label, block, 0);
  for (int i = 0; i < mri_type_fields && accept_char(','); ++i) {
    if (!at_statement_end()) ++input_position;
  }
  require_end_of_statement();
}

}  // namespace

void s_comm(int argument) { common_symbol_worker(argument, nullptr); }

void s_common(int) {
  if (settings.mri_mode) {
    open_mri_common_block();
  } else {
    s_comm(0);
  }
}

void s_lcomm(int argument) { common_symbol_worker(argument, lcomm_alignment_callback); }

void s_lcomm_bytes(int argument) { s_lcomm(argument * alignment_in_bytes); }

symbol* common_symbol_worker(int parameter, common_symbol_callback callback) {
  const MriField field;
  const std::optional<std::string_view> name = read_symbol_name();
  if (!name) return nullptr;
  accept_comma();
  const std::optional<kel_value> written_size = parse_common_size();
  if (!written_size) return nullptr;

  symbol* sym = &symbol_find_or_create(*name);
  if (!S_IS_COMMON(*sym)) sym = claim_for_definition(*sym);
  if (sym == nullptr) return nullptr;

  const kel_value size = settled_size(*sym, *written_size);
  if (callback != nullptr) {
    sym = callback(parameter, *sym, size);
  } else {
    S_SET_VALUE(*sym, size);
    make_common(*sym);
  }
  require_end_of_statement();
  return sym;
}

symbol* lcomm_alignment_callback(int parameter, symbol& sym, kel_value size) {
  if (size > largest_local_common) {
    kel_error("size of local common symbol `%s' (%lu bytes) is too large", S_GET_NAME(sym), size);
    skip_rest_of_statement();
    return nullptr;
  }
  const std::optional<unsigned> power =
      parameter == 0 ? natural_alignment(size) : parse_align(parameter >= alignment_in_bytes);
  if (!power) return nullptr;
  bss_alloc(sym, size, *power);
  return &sym;
}

std::optional<unsigned> parse_align(bool in_bytes) {
  expression alignment{.op = expr_op::absent};
  if (accept_comma()) parse_absolute_expr(alignment);
  const kel_value amount = alignment.add_number;

  if (alignment.op == expr_op::absent) {
    kel_error("expected alignment after size");
  } else if (is_negative_constant(alignment)) {
    kel_warn("alignment negative; 0 assumed");
    return 0;
  } else if (!in_bytes || amount == 0) {
    return amount;
  } else if (check_power_of_two(amount)) {
    return std::countr_zero(amount);
  }
  skip_rest_of_statement();
  return std::nullopt;
}

void bss_alloc(symbol& sym, kel_value size, unsigned power) {
  const SavedSubsection saved;
  subseg_select(bss_section, local_common_subsection);
  if (power != 0) {
    power = limit_alignment(power).value_or(0);
    section_raise_alignment(bss_section, power);
    frag_align_fill(power, 0, 0);
  }

  if (S_GET_SEGMENT(sym) == bss_section) symbol_frag(sym)->sym = nullptr;
  frag_grow(1);
  symbol_set_here(sym);
  *frag_add_variable(frag_kind::org, 1, 1, 0, &sym, size) = 0;

  if (coff_get_storage_class(sym) != qiv::coff_storage_class::external) {
    coff_set_storage_class(sym, qiv::coff_storage_class::static_);
  }
}

}  // namespace kel
