// Writes a symbol, an expression or a fixup, with all that it refers to, as indented text for
// debugging.

#pragma once

#include <cstdio>

#include "assembler/symbols/symbol.h"

namespace kel {

struct fixup;

// `level` is the indentation of the text around; neither ends its last line.
void print_expression(std::FILE* stream, const expression& expr, int level = 0);
void print_symbol_value(std::FILE* stream, symbol& sym, int level = 0);

void print_expression_stderr(const expression& expr);
void print_symbol_value_stderr(symbol& sym);

// A dump on standard error, for use from a debugger.
void fixup_print(const fixup& fix);

}  // namespace kel
