// What the expressions offer their parsers beside the record: the error of a value that does not
// fit, the current location as an operand, and a mark by which a parser frees the symbols that it
// built.

#pragma once

#include "assembler/expression_record.h"

namespace kel {

// Reports a `big` that stands where only 32 bits have room.
void report_invalid_big(const expression& expr);

// For a parser that takes its tree apart again: releasing a mark frees every expression symbol that
// was built after it. Nothing may refer to them any more.
struct expression_symbol_mark {
  char* position;
};
expression_symbol_mark expression_symbols_mark();
void expression_symbols_release(expression_symbol_mark mark);

// Makes the expression stand for ".", leaving its other fields alone.
void expr_current_location(expression& expr);

}  // namespace kel
