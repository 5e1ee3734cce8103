// Reads a macro's heading, which is its name and its formals, and keeps the finished definitions.

#include "assembler/macros/macro_table.h"

#include <memory>
#include <utility>

#include "assembler/input/cursor.h"
#include "assembler/macro_hooks.h"
#include "assembler/macros/body_collection.h"
#include "assembler/macros/macro_text.h"
#include "assembler/name_table.h"

namespace kel {
namespace {

// Holds the macro definitions by name and builds new ones from a heading and a body.
// `macro_define` takes the body out of the input, has `read_heading` parse the name and the
// formals, and puts the entry into the table, which then owns it and deletes it through `destroy`.
// Names are stored in lower case, and lookups must use that form. Errors in single formals are
// reported on the spot and the definition goes on; an error that `read_heading` returns discards
// it.
struct owned_macros : util::by_name<macro_entry> {
  static void destroy(macro_entry* macro) { delete macro; }
};

constexpr size_t initial_table_size = 16;
// Empty until `macro_init` has run, which must therefore come before any definition, lookup or
// purge.
constinit std::optional<util::hash_table<owned_macros>> macro_table;

// A format for the macro's name.
using definition_error = std::optional<util::FormatText>;

constexpr util::FormatText no_name = "Missing macro name";
constexpr util::FormatText no_closing_parenthesis =
    "missing `)' after formals in macro definition `%s'";
constexpr util::FormatText bad_parameters = "Bad parameter list for macro `%s'";
constexpr util::FormatText no_end = "unexpected end of file in macro `%s' definition";
constexpr util::FormatText already_defined = "Macro `%s' was already defined";

std::string in_lower_case(std::string_view name) {
  std::string lowered{name};
  for (char& c : lowered) c = util::to_lower(c);
  return lowered;
}

// A qualifier that is absent or unknown is reported and leaves the formal optional.
void read_qualifier(MacroText& text, const macro_entry& macro, formal_entry& formal) {
  const std::string_view qualifier = text.take_token();
  text.skip_white();
  if (qualifier == "req") {
    formal.kind = formal_kind::required;
  } else if (qualifier == "vararg") {
    formal.kind = formal_kind::variadic;
  } else if (qualifier.empty()) {
    kel_error_where(macro.definition, "Missing parameter qualifier for `%s' in macro `%s'",
                    formal.name, macro.name);
  } else {
    kel_error_where(macro.definition,
                    "`%s' is not a valid parameter qualifier for `%s' in macro `%s'", qualifier,
                    formal.name, macro.name);
  }
}

void read_default_value(MacroText& text, const macro_entry& macro, formal_entry& formal) {
  formal.default_value = text.take_argument();
  text.skip_white();
  if (formal.kind != formal_kind::required) return;
  // The value had to be read to get past it, but it must not be kept: with `a:req=5`, a call that
  // omits a would otherwise expand it to 5 after the error.
  formal.default_value.clear();
  kel_warn_where(macro.definition,
                 "Pointless default value for required parameter `%s' in macro `%s'", formal.name,
                 macro.name);
}

formal_kind read_formal(MacroText& text, macro_entry& macro) {
  const std::string_view name = text.take_token();
  // A formal whose name is already taken uses up a number too, because the list keeps it as well.
  // So index and place stay equal, which `bind_position` relies on.
  formal_entry formal{.name = std::string{name}, .index = macro.formal_count++};
  text.skip_white();
  if (!macro_modes.mri && text.accept(':')) read_qualifier(text, macro, formal);
  if (text.accept('=')) read_default_value(text, macro, formal);

  const formal_kind kind = formal.kind;
  if (!macro.formals.add(std::move(formal))) {
    kel_error_where(macro.definition, "A parameter named `%s' already exists for macro `%s'", name,
                    macro.name);
  }
  return kind;
}

// Comes after the declared formals and is left out of `formal_count`, so no positional argument is
// bound to it. `complete_formals` fills it in at each call.
void add_argument_count_formal(macro_entry& macro) {
  const char* name = macro_modes.strip_at ? "$NARG" : "NARG";
  if (!macro.formals.add({.name = name, .index = argument_count_index})) {
    kel_error_where(macro.definition, "Reserved word `%s' used as parameter in macro `%s'", name,
                    macro.name);
  }
}

// Skips a comma only if a formal follows it, so that the caller sees one that is left over.
void skip_to_next_formal(MacroText& text) {
  text.skip_white();
  MacroText ahead = text;
  ahead.skip_comma();
  if (is_name_start(ahead.peek())) text = ahead;
}

void read_formals(MacroText& text, macro_entry& macro) {
  text.skip_white();
  // Nothing may follow a variadic formal. In `a:vararg, b` the loop stops after a, and the comma
  // that is left over makes `read_heading` return `bad_parameters`.
  while (is_name_start(text.peek()) && read_formal(text, macro) != formal_kind::variadic) {
    skip_to_next_formal(text);
  }
  if (macro_modes.mri) add_argument_count_formal(macro);
}

definition_error read_heading(MacroText text, std::optional<std::string_view> label,
                              macro_entry& macro) {
  text.skip_white();
  macro.name = label ? *label : text.take_token();
  if (!label) skip_to_next_formal(text);

  // Parentheses are accepted only where a label gives the name, as in `name MACRO (a, b)`.
  const bool parenthesised = label && text.accept('(');
  read_formals(text, macro);
  if (macro.name.empty()) return no_name;
  if (parenthesised && !text.accept(')')) return no_closing_parenthesis;
  text.skip_white();
  if (!text.at_end()) return bad_parameters;
  return std::nullopt;
}

}  // namespace

// Starts with an empty table; definitions from an earlier run are dropped.
void macro_init(macro_mode_set modes) {
  macro_table.emplace(initial_table_size);
  any_macro_defined = false;
  macro_modes = modes;
}

const macro_entry* macro_define(std::string_view operands, std::optional<std::string_view> label) {
  auto macro = std::make_unique<macro_entry>();
  // Noted first, since collecting the body moves the current line on.
  macro->definition = kel_where();
  // Taken before the heading is judged, so that after a bad heading the body is not left in the
  // input to be assembled as ordinary statements.
  std::optional<string_buffer> body = macro_collect_body(macro_keywords);

  definition_error error = read_heading(MacroText{operands}, label, *macro);
  macro->name = in_lower_case(macro->name);
  if (!body) error = no_end;
  // The name is the key, so it has to be in lower case by now. If it is taken, the older
  // definition stays and the new one is freed with `macro`.
  if (!error && string_hash_insert(*macro_table, *macro) != nullptr) error = already_defined;
  if (error) {
    kel_error_where(macro->definition, *error, macro->name);
    return nullptr;
  }
  macro->body = std::move(*body);
  any_macro_defined = true;
  // The table has owned the entry since the insertion, so the pointer must let go of it.
  return macro.release();
}

macro_entry* macro_find(std::string_view name) { return util::hash_table_find(*macro_table, name); }

// Purging `FOO` removes `foo`. `any_macro_defined` stays set even when the last macro goes, at the
// cost of lookups that find nothing.
void macro_delete(std::string_view name) {
  const std::string key = in_lower_case(name);
  if (macro_find(key) == nullptr) kel_warn("Attempt to purge non-existing macro `%s'", key);
  util::hash_table_remove(*macro_table, std::string_view{key});
}

}  // namespace kel
