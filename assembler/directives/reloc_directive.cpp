// The operands are only recorded here. The writer places the relocation once addresses are final.

#include "assembler/directives/reloc_directive.h"

#include <string_view>

#include "assembler/directives/reloc_list.h"
#include "assembler/directives/statement_end.h"
#include "assembler/expressions/parser.h"
#include "assembler/fragments/subsection.h"
#include "assembler/output_file.h"
#include "assembler/symbols/section_symbols.h"
#include "assembler/symbols/symbol.h"
#include "object-library/core/relocation.h"

namespace kel {
namespace {

constexpr std::string_view generic_prefix = "QIV_RELOC_";

struct generic_relocation {
  std::string_view name;
  qiv::qiv_reloc_code code;
};

constexpr generic_relocation generic_relocations[] = {
    {"NONE", qiv::QIV_RELOC_NONE}, {"8", qiv::QIV_RELOC_8},   {"16", qiv::QIV_RELOC_16},
    {"32", qiv::QIV_RELOC_32},     {"64", qiv::QIV_RELOC_64},
};

// A name with the generic prefix, in any case, is looked up only in the table above:
// "qiv_reloc_32" finds the 32-bit code, and an unlisted suffix gives null. Other names are left to
// the output format's own lookup.
const qiv::reloc_howto* howto_named(std::string_view name) {
  if (!util::starts_with_ignoring_case(name, generic_prefix)) {
    return qiv::qiv_reloc_name_lookup(*output_file, name);
  }
  for (const generic_relocation& generic : generic_relocations) {
    if (util::equal_ignoring_case(name.substr(generic_prefix.size()), generic.name)) {
      return qiv::qiv_reloc_type_lookup(*output_file, generic.code);
    }
  }
  return nullptr;
}

bool can_be_address(const expression& expr) {
  return !is_missing(expr) && expr.op != expr_op::register_ && expr.op != expr_op::big;
}

// Returns false so that a reader can report and fail in one statement. Skipping the rest lets the
// end check in `s_reloc` pass without a second message.
bool refuse(util::FormatText complaint) {
  kel_error(complaint);
  skip_rest_of_statement();
  return false;
}

// A constant counts from the start of the current section.
bool read_offset(reloc_list_entry& entry) {
  expression offset = parse_expression();
  if (!can_be_address(offset)) return refuse("missing or bad offset expression");
  if (offset.op == expr_op::constant) {
    symbol& section_start = section_symbol(current_section);
    symbol_mark_reloc_use(section_start);
    // An offset of 16 becomes the section's start symbol plus 16, so that it moves with the
    // section.
    offset = symbol_expression(section_start, offset.add_number);
  }
  const bool is_plain_symbol = offset.op == expr_op::symbol && offset.add_number == 0;
  // An entry holds the offset as a single symbol, with no addend beside it. A bare symbol serves
  // directly; symbol plus 16 must be wrapped in a new expression symbol.
  entry.offset_symbol = is_plain_symbol ? offset.add_symbol : &expr_build_symbol(offset);
  return true;
}

bool read_type(reloc_list_entry& entry) {
  if (!accept_comma()) return refuse("missing reloc type");
  entry.howto = howto_named(expr_get_symbol_name());
  return entry.howto != nullptr || refuse("unrecognized reloc type");
}

bool read_value(reloc_list_entry& entry) {
  // The value is optional. Without it, or after a comma with nothing behind, the entry keeps its
  // null symbol and zero addend.
  if (!accept_comma()) return true;
  const expression value = parse_expression();
  if (value.op == expr_op::absent) return true;
  if (!can_be_address(value)) return refuse("bad reloc expression");

  // "foo+4" is split into symbol foo and addend 4, and a constant has an addend alone. Any other
  // expression goes whole into a symbol, and the addend stays 0.
  if (value.op == expr_op::constant || value.op == expr_op::symbol) {
    entry.sym = value.op == expr_op::symbol ? value.add_symbol : nullptr;
    entry.addend = value.add_number;
  } else {
    entry.sym = &expr_build_symbol(value);
  }
  return true;
}

}  // namespace

void s_reloc(int) {
  const MriField field;
  reloc_list_entry entry{.where = kel_where()};
  // The operands are read in source order, each from where the last one left the cursor. The first
  // failure stops the chain, and nothing is recorded.
  if (read_offset(entry) && read_type(entry) && read_value(entry)) reloc_list_add(entry);
  require_end_of_statement();
}

}  // namespace kel
