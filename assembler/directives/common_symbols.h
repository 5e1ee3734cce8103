// Symbols that name uninitialised storage: common ones, which the linker places, and local ones,
// which are placed in ".bss" here.

#pragma once

#include <optional>

#include "assembler/values.h"

namespace kel {

struct symbol;

void s_comm(int argument);
void s_common(int);

// With a non-zero argument an alignment must follow the size: a power for `s_lcomm`, and a number
// of bytes for `s_lcomm_bytes`.
void s_lcomm(int argument);
void s_lcomm_bytes(int argument);

// Reads what follows the size, and defines the symbol. Null means that it has reported an error and
// skipped the rest of the statement.
using common_symbol_callback = symbol* (*)(int parameter, symbol& sym, kel_value size);

// Reads "name, size" and ends the statement. Without a callback the symbol becomes common.
symbol* common_symbol_worker(int parameter, common_symbol_callback callback);

// Parameter 0 aligns by the size; with 1 a power follows, with 2 a number of bytes.
symbol* lcomm_alignment_callback(int parameter, symbol& sym, kel_value size);

// Reads ", alignment" and returns the power. After an error the rest of the statement is skipped.
std::optional<unsigned> parse_align(bool in_bytes);

void bss_alloc(symbol& sym, kel_value size, unsigned power);

}  // namespace kel
