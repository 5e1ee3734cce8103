/*
 * Handles the directives that select a section or move the location counter. Each handler parses
 * its operands at the shared cursor and then checks that the statement has ended. Selecting a
 * section goes through subseg_select, while moves go through move_to_parsed_location, which reads
 * an address and passes it to set_location_to_expr. In the absolute section a move only changes
 * absolute_location_counter; elsewhere it adds an org frag.
 */
#include "assembler/directives/sections.h"

#include "assembler/directives/operands.h"
#include "assembler/directives/space.h"
#include "assembler/directives/statement_end.h"
#include "assembler/expressions/parser.h"
#include "assembler/fragments/subsection.h"
#include "assembler/output_file.h"
#include "assembler/settings.h"
#include "object-library/core/target.h"

namespace kel {
namespace {

// Where the subsections of ".data" begin in ".text" when they are folded into it.
constexpr kel_value folded_data_subsection = 1000;

struct linkonce_type {
  std::string_view name;
  qiv::qiv_section_flags duplicate_rule;
};

constexpr linkonce_type linkonce_types[] = {
    {"discard", qiv::QIV_SECTION_LINK_DUPLICATES_DISCARD},
    {"one_only", qiv::QIV_SECTION_LINK_DUPLICATES_ONE_ONLY},
    {"same_size", qiv::QIV_SECTION_LINK_DUPLICATES_SAME_SIZE},
    {"same_contents", qiv::QIV_SECTION_LINK_DUPLICATES_SAME_CONTENTS},
};

// A missing name gives the discard rule silently; an unknown one is consumed, warned about, and
// gives the same rule.
qiv::qiv_section_flags parse_duplicate_rule() {
  if (!is_statement_end_next()) {
    const std::string_view name = expr_get_symbol_name();
    for (const linkonce_type& type : linkonce_types) {
      if (util::equal_ignoring_case(name, type.name)) return type.duplicate_rule;
    }
    kel_warn("unrecognized .linkonce type `%s'", name);
  }
  return qiv::QIV_SECTION_LINK_DUPLICATES_DISCARD;
}

// The parsed number is relative to `first_subsection`: with data folded into text, ".data 2"
// selects subsection 1002 of the text section.
void select_parsed_subsection(qiv::qiv_section* section, kel_value first_subsection) {
  subseg_select(section, as_signed(first_subsection + parse_absolute_value()));
  require_end_of_statement();
}

}  // namespace

void s_text(int) { select_parsed_subsection(text_section, 0); }

void s_data(int) {
  if (settings.data_into_text) {
    select_parsed_subsection(text_section, folded_data_subsection);
  } else {
    select_parsed_subsection(data_section, 0);
  }
}

void s_struct(int) {
  // Lives until the handler returns, so in MRI mode the end-of-statement check below still sees
  // the cut field.
  const MriField field;
  absolute_location_counter = parse_absolute_value();
  subseg_select(absolute_section, 0);
  require_end_of_statement();
}

void s_org(int) {
  move_to_parsed_location(true);
  require_end_of_statement();
}

void s_linkonce(int) {
  const qiv::qiv_section_flags duplicate_rule = parse_duplicate_rule();
  if (!output_file->target->section_flags.has(qiv::QIV_SECTION_LINK_ONCE)) {
    kel_warn(".linkonce is not supported for this object file format");
  }
  qiv::qiv_set_section_flags(*current_section,
                             current_section->flags | qiv::QIV_SECTION_LINK_ONCE | duplicate_rule);
  require_end_of_statement();
}

void move_to_parsed_location(bool allow_fill) {
  expression target;
  qiv::qiv_section* section = parse_address_expr(target);
  if (section == undefined_section) section = undefined_symbol_zero(target);
  // Without `allow_fill` the comma is not even looked for, so it stays at the cursor for the
  // caller.
  set_location_to_expr(section, target, allow_fill && accept_comma() ? parse_absolute_value() : 0);
}

void set_location_to_expr(qiv::qiv_section* section, const expression& target, kel_value fill) {
  if (section != current_section && section != absolute_section && section != expression_section) {
    kel_error("invalid segment \"%s\"", section->name);
  }
  // A zero fill skips the check, and so never causes a warning.
  if (fill != 0 && !accept_nonzero_fill()) fill = 0;

  const bool is_constant = target.op == expr_op::constant;
  // The absolute section has a counter but gets no frag, so the target must be a number now; after
  // the error the counter becomes 0.
  if (current_section == absolute_section) {
    if (!is_constant) kel_error("only constant offsets supported in absolute section");
    absolute_location_counter = is_constant ? target.add_number : 0;
    return;
  }

  symbol* base = nullptr;
  kel_value offset = target.add_number;
  if (target.op == expr_op::symbol) {
    base = target.add_symbol;
  } else if (!is_constant) {
    // The new symbol stands for the whole expression, its added number included, so the offset
    // must be 0 or that number would count twice. A plain "sym+4" needs no such symbol: base is
    // sym and offset 4.
    base = &expr_build_symbol(target);
    offset = 0;
  }
  *frag_add_variable(frag_kind::org, 1, 1, 0, base, offset) = static_cast<uint8_t>(fill);
}

}  // namespace kel
