// Debug information is mostly data whose value is a label, or the distance from one label to
// another: ".long Ltmp5-Lfunc_begin0", ".secrel32 Linfo_string3". Such an expression is told by
// its text alone, and is then read without the parser's search for operators and operator words.
// The symbols that it finds, makes, marks and freezes on the way, and the expression that it
// leaves, are those of the general parser.

#pragma once

#include "assembler/expressions/expression.h"

namespace kel {

// The same as `expr_parse(0, result, expr_mode::normal)` at the start of an operand, when the text
// is a name or a name minus a name; false with `input_position` unmoved for any other text.
bool expr_take_plain_names(expression& result);

}  // namespace kel
