// The directives that store nothing: they print, report, change the syntax, stop or are ignored.

#pragma once

namespace kel {

void s_ignore(int);
void s_abort(int);
void s_end(int);
// Whether the last ".end" ends the source: one with junk after it does not.
bool end_directive_accepted();
void s_mri(int);
void s_print(int);
void s_err(int);
void s_fail(int);

// The arguments of `s_error`.
inline constexpr int report_as_warning = 0;
inline constexpr int report_as_error = 1;

void s_error(int kind);

}  // namespace kel
