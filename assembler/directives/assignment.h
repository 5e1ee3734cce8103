// Gives symbols values: "name = value", ".set" and its stricter forms, and ".lsym".

#pragma once

#include <string_view>

namespace kel {

struct symbol;

// Plain, because these are the arguments of `s_set` in the directive table.
enum assignment_mode : int {
  assign_forward = -1,  // ".eqv", "==": evaluated anew wherever the symbol is used
  assign_volatile = 0,  // ".set", "=": may be assigned again
  assign_once = 1,      // ".equiv"
};

void s_set(int mode);
void s_lsym(int);

// "name = value" or "name == value", with `input_position` on the first "=" or a blank before it.
// The caller checks the end of the statement.
void statement_assignment(std::string_view name, assignment_mode mode);

// These two read the value at `input_position`.
void define_symbol_by_assignment(std::string_view name, assignment_mode mode);
void set_symbol_from_expr(symbol& sym);

}  // namespace kel
