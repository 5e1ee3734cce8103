/*
 * Gathers what a run of directives says about one symbol, then decides which section it belongs to
 * and whether an existing symbol of that name takes the description over. s_coff_def puts a fresh
 * symbol into the shared state, the directives that follow store into it through inside_block, and
 * ".endef" passes it to close_block. Closing places the symbol by its storage class, looks for a
 * namesake, merges the two and then records tags and functions. That order matters, because each
 * step reads the section and flags that the steps before it have set. Closing a function's block
 * also tells the line number code which function later lines belong to.
 */
#include "assembler/config/coff/definition_blocks.h"

#include <limits>
#include <optional>
#include <type_traits>
#include <unordered_map>

#include "assembler/config/coff/line_numbers.h"
#include "assembler/config/coff/native_symbols.h"
#include "assembler/directives/operands.h"
#include "assembler/directives/statement_end.h"
#include "assembler/expressions/parser.h"
#include "assembler/format_hooks.h"
#include "assembler/fragments/subsection.h"
#include "assembler/output_file.h"
#include "assembler/symbols/symbol_list.h"
#include "assembler/symbols/symbol_table.h"
#include "object-library/core/file.h"
#include "object-library/core/target.h"

namespace kel {
namespace {

using qiv::coff_storage_class;
namespace coff_aux = qiv::coff_aux;

struct block_state {
  symbol* coff_def_symbol = nullptr;     // of the open block
  symbol* coff_open_function = nullptr;  // the last function, until its ".bf"
  qiv::qiv_section* coff_debug_section = nullptr;
  std::unordered_map<std::string_view, symbol*> coff_tag_table;
};
block_state state;

// Runs a directive that describes the open block's symbol.
template <typename Reader>
void inside_block(util::FormatText complaint, Reader read) {
  // Outside a block the operands are skipped unread, so a stray directive costs one warning and
  // changes no symbol.
  if (state.coff_def_symbol == nullptr) {
    kel_warn(complaint);
    skip_rest_of_statement();
    return;
  }
  // `read` gets a reference to the symbol itself, so close_block can clear the state's pointer and
  // go on working with it.
  read(*state.coff_def_symbol);
  require_end_of_statement();
}

// A value for a field of the symbol entry, which may be written signed or unsigned; one that does
// not fit would be cut.
template <typename Field>
std::optional<kel_value> parse_field_value(const char* what, int bits) {
  // For an eight-bit field the range is -128 to 255: -1 and 255 both pass and have the same low
  // eight bits, while 256 and -129 are refused. After a refusal the callers leave the field as it
  // was.
  const kel_value value = parse_absolute_value();
  using signed_field = std::make_signed_t<Field>;
  const kel_signed number = as_signed(value);
  if (number < std::numeric_limits<signed_field>::min() ||
      number > std::numeric_limits<Field>::max()) {
    kel_error("%s %ld does not fit in %d bits", what, value, bits);
    return std::nullopt;
  }
  return value;
}

void read_value(symbol& sym) {
  // An operand that doesn't start like a name is a plain number. Otherwise "." stands for the
  // current position, the symbol's own name leaves the value alone, and another name ties the
  // value to that symbol, which is created if it doesn't exist yet.
  if (!is_name_start(*input_position)) {
    S_SET_VALUE(sym, parse_absolute_value());
    return;
  }
  const std::string_view name = expr_get_symbol_name();
  if (name == ".") {
    symbol_set_here(sym);
  } else if (name != S_GET_NAME(sym)) {
    symbol_set_value_expr(sym, symbol_expression(symbol_find_or_create(name)));
    symbol_set_frag(sym, &zero_address_frag);
    symbol_format_word(sym).set(FORMAT_GET_SECTION);
  }
}

void read_dimensions(symbol& sym) {
  qiv::coff_aux_entry& aux = coff_add_aux(sym);
  // Fields are filled from the first on until no comma follows: ".dim 3,4" stores 3 and 4 and
  // leaves the other dimensions untouched. If a comma still follows the last field, the loop ends
  // there and the rest is left to the end-of-statement check in inside_block.
  for (const auto& dimension : coff_aux::dimensions) {
    skip_all_blanks();
    aux.set(dimension, parse_absolute_value());
    if (accept_comma()) continue;
    if (!at_statement_end()) kel_warn("badly formed .dim directive ignored");
    return;
  }
}

// A tag may be referred to before its own block has been read. It then gets an undefined symbol
// without COFF_FLAG_TAG, which is how close_block tells it from a described tag.
symbol& find_or_make_tag(std::string_view name) {
  const auto found = state.coff_tag_table.find(name);
  if (found != state.coff_tag_table.end()) return *found->second;
  symbol& tag = symbol_create_listed(name, undefined_section, &zero_address_frag, 0);
  // The key is a view, so it is taken from the symbol's own name, which has to last as long as the
  // entry, and not from the caller's `name`.
  state.coff_tag_table[S_GET_NAME(tag)] = &tag;
  symbol_hash_insert(tag);
  return tag;
}

qiv::qiv_section* debug_section() {
  if (state.coff_debug_section == nullptr) {
    // The target isn't asked for the section directly: it makes a debugging symbol, and the
    // section it chose for that is kept for later calls.
    const qiv::qiv_symbol* sample = output_file->target->_make_debug_symbol(*output_file);
    if (sample == nullptr) kel_fatal("memory exhausted");
    state.coff_debug_section = sample->section;
  }
  return state.coff_debug_section;
}

void make_debugging_symbol(symbol& sym, qiv::qiv_section* section) {
  symbol_library_symbol(sym).flags.set(qiv::QIV_SYMBOL_DEBUGGING);
  S_SET_SEGMENT(sym, section);
}

// The symbols that mark where functions and blocks begin and end. They lie in ".text", unless
// ".val ." put them where the code is, in another section.
void place_marker(symbol& sym) {
  if (!section_is_normal(S_GET_SEGMENT(sym))) S_SET_SEGMENT(sym, text_section);
  if (S_GET_NAME(sym) == ".bf") {
    // The exchange uses the function up, so a second ".bf" draws the warning unless another
    // function's block has closed in between.
    if (std::exchange(state.coff_open_function, nullptr) == nullptr) {
      kel_warn("`%s' symbol without preceding function", S_GET_NAME(sym));
    }
    symbol_format_word(sym).set(COFF_FLAG_PROCESS);
  } else if (S_GET_NAME(sym) == ".ef") {
    qiv::coff_aux_entry& aux = coff_aux_of(sym);
    aux.set(coff_aux::line, aux.get(coff_aux::line) + coff_line_base());
  }
}

void place_by_class(symbol& sym) {
  using enum coff_storage_class;
  format_word& flags = symbol_format_word(sym);
  const coff_storage_class storage_class = coff_get_storage_class(sym);
  // The fallthroughs add up flags: end_of_function gets COFF_FLAG_LOCAL and COFF_FLAG_PROCESS,
  // block only the latter, and function none here, though place_marker adds COFF_FLAG_PROCESS for
  // ".bf". A class that isn't listed draws a warning, and the symbol stays in the section it had.
  switch (storage_class) {
    case structure_tag:
    case union_tag:
    case enumeration_tag: flags.set(COFF_FLAG_TAG); [[fallthrough]];
    case type_definition:
    case file: return make_debugging_symbol(sym, debug_section());

    case end_of_function: flags.set(COFF_FLAG_LOCAL); [[fallthrough]];
    case block: flags.set(COFF_FLAG_PROCESS); [[fallthrough]];
    case function: return place_marker(sym);

    case automatic:
    case register_:
    case argument:
    case register_parameter:
    case bit_field:
    case automatic_argument: return make_debugging_symbol(sym, absolute_section);

    case structure_member:
    case union_member:
    case enumeration_member:
    case end_of_structure: return S_SET_SEGMENT(sym, absolute_section);

    case external:
    case static_:
    case label:
    case weak_external:
    case plain_weak_external: return;

    default: kel_warn("unexpected storage class %d", storage_class);
  }
}

// The symbol that the block may be about. Labels, and what only a debugger sees, have names of
// their own kind.
symbol* find_namesake(symbol& sym) {
  const coff_storage_class storage_class = coff_get_storage_class(sym);
  const qiv::qiv_section* section = S_GET_SEGMENT(sym);
  // This relies on the section that place_by_class has just chosen. An automatic variable `count`
  // now lies in the absolute section, so it can't be merged with a global `count`.
  if (storage_class == coff_storage_class::end_of_function ||
      storage_class == coff_storage_class::label || section == absolute_section ||
      (section->name == "*DEBUG*" && !coff_has_flag(sym, COFF_FLAG_TAG)) ||
      !symbol_is_constant(sym)) {
    return nullptr;
  }
  return symbol_find_name(S_GET_NAME(sym));
}

void move_to_end_of_list(symbol& sym) {
  // A symbol that is already last must not be appended behind itself. Once it is ruled out, the
  // list's end, read again after the removal, is another symbol.
  if (&sym == listed_symbols.last || !symbol_is_listed(sym)) return;
  symbol_remove(sym);
  symbol_append(sym, listed_symbols.last);
}

// Returns the symbol that now bears the description.
symbol& merge(symbol& described, symbol* namesake) {
  // A tag and an ordinary symbol may share a name, as `struct list` and a function `list` do in C,
  // and each then keeps its own entry.
  if (namesake == nullptr || namesake == &described ||
      coff_has_flag(*namesake, COFF_FLAG_TAG) != coff_has_flag(described, COFF_FLAG_TAG)) {
    move_to_end_of_list(described);
    return described;
  }
  coff_copy_symbol_attributes(described, *namesake);
  // The namesake now bears the description, so leaving this one listed would give the table a
  // second entry for the same thing.
  if (symbol_is_listed(described)) symbol_remove(described);
  // A function's entry has to come directly before the entries of its own markers, so it moves
  // behind everything listed so far. Other namesakes, such as an external variable, keep their
  // place.
  if (coff_has_flag(*namesake, COFF_FLAG_FUNCTION | COFF_FLAG_TAG) ||
      coff_get_storage_class(*namesake) == coff_storage_class::static_) {
    move_to_end_of_list(*namesake);
  }
  return *namesake;
}

void close_block(symbol& described) {
  state.coff_def_symbol = nullptr;
  place_by_class(described);
  symbol* namesake = find_namesake(described);
  symbol& sym = merge(described, namesake);

  if (coff_has_flag(sym, COFF_FLAG_TAG)) {
    symbol*& known = state.coff_tag_table[S_GET_NAME(sym)];
    // A described tag replaces an entry that find_or_make_tag made up, but one that already has
    // the tag flag stays.
    if (known == nullptr || !coff_has_flag(*known, COFF_FLAG_TAG)) known = &sym;
  }
  if (coff_has_flag(sym, COFF_FLAG_FUNCTION)) {
    state.coff_open_function = &sym;
    // Lines read so far are filed under the function before this one, and those from here on count
    // for `sym`.
    coff_add_line_symbol(&sym);
    symbol_format_word(sym).set(COFF_FLAG_PROCESS);
    // Entered by name so that later lookups find the described function instead of making another
    // symbol.
    if (namesake == nullptr) symbol_hash_insert(sym);
  }
}

}  // namespace

void coff_read_begin_hook() { state.coff_tag_table.clear(); }

bool coff_block_is_open() { return state.coff_def_symbol != nullptr; }

void s_coff_def(int) {
  // The block that is open stays open, so the directives that follow still describe its symbol and
  // not the one named here.
  if (coff_block_is_open()) {
    kel_warn(".def pseudo-op used inside of .def/.endef: ignored.");
    skip_rest_of_statement();
    return;
  }
  skip_all_blanks();
  symbol& sym = symbol_make_undefined(expr_get_symbol_name());
  symbol_set_frag(sym, &zero_address_frag);
  S_SET_VALUE(sym, 0);
  state.coff_def_symbol = &sym;
  require_end_of_statement();
}

void s_coff_endef(int) {
  inside_block(".endef pseudo-op used outside of .def/.endef: ignored.", close_block);
}

void s_coff_scl(int) {
  inside_block(".scl pseudo-op used outside of .def/.endef: ignored.", [](symbol& sym) {
    const std::optional<kel_value> value = parse_field_value<uint8_t>("storage class", 8);
    if (value) coff_set_storage_class(sym, static_cast<coff_storage_class>(*value));
  });
}

void s_coff_type(int) {
  inside_block(".type pseudo-op used outside of .def/.endef: ignored.", [](symbol& sym) {
    const std::optional<kel_value> value = parse_field_value<uint16_t>("symbol type", 16);
    if (!value) return;
    const auto type = static_cast<uint16_t>(*value);
    coff_set_symbol_type(sym, type);
    // The class is read at this moment, so the ".scl" of a type definition has to come before its
    // ".type" for a function type not to mark it as a function.
    if (qiv::coff_is_function_type(type) &&
        coff_get_storage_class(sym) != coff_storage_class::type_definition) {
      symbol_format_word(sym).set(COFF_FLAG_FUNCTION);
    }
  });
}

void s_coff_val(int) {
  inside_block(".val pseudo-op used outside of .def/.endef: ignored.", read_value);
}

void s_coff_size(int) {
  inside_block(".size pseudo-op used outside of .def/.endef: ignored.",
               [](symbol& sym) { coff_add_aux(sym).set(coff_aux::size, parse_absolute_value()); });
}

void s_coff_dim(int) {
  inside_block(".dim pseudo-op used outside of .def/.endef: ignored.", read_dimensions);
}

void s_coff_line(int) {
  // Unlike the other directives here this one is also valid outside a block, where it does the
  // same as ".ln".
  if (!coff_block_is_open()) return s_coff_ln(0);
  symbol& sym = *state.coff_def_symbol;
  const kel_value line = parse_absolute_value();
  coff_add_aux(sym).set(coff_aux::line, line);
  // The line of the ".bf" block becomes the base to which the function's later relative numbers
  // are added.
  if (S_GET_NAME(sym) == ".bf") coff_set_line_base(line);
  require_end_of_statement();
}

void s_coff_tag(int) {
  inside_block(".tag pseudo-op used outside of .def/.endef: ignored.", [](symbol& sym) {
    coff_add_aux(sym);
    coff_set_aux_tag_symbol(sym, find_or_make_tag(expr_get_symbol_name()));
  });
}

}  // namespace kel
