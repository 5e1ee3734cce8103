// The statement reader looks a name up among the directives first, so a macro cannot replace one.

#include <optional>
#include <string>

#include "assembler/conditional_hooks.h"
#include "assembler/directives/directive_table.h"
#include "assembler/directives/statement_end.h"
#include "assembler/directives/statement_reader.h"
#include "assembler/expressions/parser.h"
#include "assembler/fragments/frag.h"
#include "assembler/input/input_stack.h"
#include "assembler/macro_hooks.h"
#include "assembler/macros/macro_table.h"
#include "assembler/symbols/symbol.h"

namespace kel {

// Carries out the directives that define, leave and purge macros, while the macro table keeps the
// definitions. A label before the macro directive names the macro; once the definition is
// accepted, the label becomes an absolute symbol of value 0. Leaving a macro acts on the
// conditionals and the input stack instead, and `s_altmacro` just sets a mode.
void s_macro(int) {
  // A copy, since collecting the body may replace the buffer.
  const std::string operands{take_rest_of_statement()};
  symbol* label = current_line_label;
  const macro_entry* macro =
      macro_define(operands, label != nullptr ? std::optional{S_GET_NAME(*label)} : std::nullopt);
  if (macro == nullptr) return;

  if (label != nullptr) {
    S_SET_SEGMENT(*label, absolute_section);
    S_SET_VALUE(*label, 0);
    symbol_set_frag(*label, &zero_address_frag);
  }
  const std::string_view name = macro->name;
  if (name.starts_with('.') && pseudo_op_find(name.substr(1)) != nullptr) {
    kel_warn_where(macro->definition, "attempt to redefine pseudo-op `%s' ignored", name);
  }
}

void s_endm(int block) {
  const bool of_macro = block == end_of_macro;
  kel_warn(".end%c encountered without preceding %s", of_macro ? 'm' : 'r',
           of_macro ? ".macro" : ".rept, .irp, or .irpc");
  require_end_of_statement();
}

void s_mexit(int) {
  if (macro_nesting == 0) {
    kel_warn("ignoring macro exit outside a macro definition.");
    return;
  }
  cond_exit_macro(macro_nesting);
  input_scrub_abandon();
}

void s_purgem(int) {
  // An empty list purges nothing. In a longer one, an unknown name gets a warning and the names
  // after it are still purged.
  if (is_statement_end_next()) return;
  do {
    macro_delete(expr_get_symbol_name());
  } while (accept_comma());
  require_end_of_statement();
}

// Bodies are expanded in the mode in force at the call, not at the definition, so this also
// affects macros that are already defined.
void s_altmacro(int on) {
  require_end_of_statement();
  macro_set_alternate(on != 0);
}

}  // namespace kel
