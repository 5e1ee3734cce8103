// ".end" does its work in the statement reader, which stops after it. A ".end" followed by junk is
// most likely some other directive mistyped, so it is an error and the reader goes on.

#include "assembler/directives/control_directives.h"

#include "assembler/directives/operands.h"
#include "assembler/directives/quoted_strings.h"
#include "assembler/directives/statement_end.h"
#include "assembler/expressions/parser.h"
#include "assembler/macro_modes.h"
#include "assembler/messages/messages.h"
#include "assembler/settings.h"

namespace kel {

void s_ignore(int) { skip_rest_of_statement(); }

void s_abort(int) { kel_fatal(".abort detected.  Abandoning ship."); }

namespace {

// Outlives the call of `s_end`, so that `end_directive_accepted` can be asked afterwards.
struct {
  bool end_accepted = false;
} state;

}  // namespace

// In MRI syntax '*' and '!' start a comment.
void s_end(int) {
  // Accepted unless junk is found outside MRI syntax. In MRI syntax an operand only brings a
  // warning, and the source still ends.
  state.end_accepted = true;
  if (!settings.mri_mode) {
    if (is_statement_end_next()) return;
    state.end_accepted = false;
    report_junk_at_end_of_line();
    return;
  }
  if (!is_statement_end_next() && !accept_char('*') && !accept_char('!')) {
    kel_warn("start address not supported");
  }
}

bool end_directive_accepted() { return state.end_accepted; }

void s_mri(int) {
  settings.mri_mode = parse_absolute_value() != 0;
  macro_set_mri(settings.mri_mode);
  // Takes no argument, so it comes after the new mode has been stored in `settings`.
  expr_set_precedence();
  require_end_of_statement();
}

void s_print(int) {
  // The text is passed as an argument of the format, so a percent sign in it is printed as it
  // stands.
  if (const auto text = copy_nul_free_string()) util::print(stdout, "%s\n", *text);
  require_end_of_statement();
}

void s_err(int) {
  kel_error(".err encountered");
  require_end_of_statement();
}

void s_fail(int) {
  constexpr kel_signed first_warning_code = 500;
  const MriField field;
  const kel_signed code = as_signed(parse_absolute_value());
  // The code picks the severity: 499 is an error and 500 a warning. Being signed, a negative code
  // is an error too.
  if (code >= first_warning_code) {
    kel_warn(".fail %ld encountered", code);
  } else {
    kel_error(".fail %ld encountered", code);
  }
  require_end_of_statement();
}

void s_error(int kind) {
  const bool is_error = kind == report_as_error;
  // The text used when the directive has no operand; a string that follows replaces it.
  std::optional<std::string_view> text = is_error ? ".error directive invoked in source file"
                                                  : ".warning directive invoked in source file";
  if (!is_statement_end_next()) {
    if (*input_position != '"') {
      kel_error("%s argument must be a string", is_error ? ".error" : ".warning");
      skip_rest_of_statement();
      return;
    }
    // Reached only with a quotation mark next, as other operands were turned away above.
    text = copy_nul_free_string();
    if (!text) return;
  }

  if (is_error) {
    // Text from the source is never used as the format itself, so percent signs in it do no harm.
    kel_error("%s", *text);
  } else {
    kel_warn("%s", *text);
  }
  require_end_of_statement();
}

}  // namespace kel
