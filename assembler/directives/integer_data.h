// ".byte" to ".octa" and ".rva", and the routine under them that stores one expression as
// little-endian bytes: at once if its value is known, and through a fixup if it is not.

#pragma once

#include "assembler/debug_info_hooks.h"
#include "assembler/expressions/expression.h"
#include "assembler/fragments/frag.h"
#include "object-library/core/relocation_codes.h"

namespace qiv {
struct qiv_section;
}

namespace kel {

// The argument of `s_byte` for values as wide as an address.
inline constexpr int address_sized = 0;

void s_byte(int size);
void s_rva(int size);

// A `code` other than QIV_RELOC_NONE forces a fixup of that kind.
void emit_expression_bytes(const expression& expr, unsigned size, qiv::qiv_reloc_code code);

inline void emit_expression(const expression& expr, unsigned size) {
  emit_expression_bytes(expr, size, qiv::QIV_RELOC_NONE);
}

// The same as `emit_expression`, and cheaper for what `expr_take_plain_names` makes: a symbol or a
// difference of two, perhaps marked by the target with an operator of its own. `value` may be
// rewritten.
void emit_symbolic_value(expression& value, unsigned size);

// Turns what cannot be stored as an integer into a constant, with a message.
void make_storable(expression& value);

// Reports a value that the current section cannot hold. The absolute section holds no bytes at all:
// there it counts `size` of them and returns false.
bool admit_data(const expression& value, unsigned size);

qiv::qiv_section* parse_expression_keep_symbols(expression& expr);

// Called before `size` bytes of data are emitted, the quick half of `eh_frame_watch_data`. True
// when the value was taken over and nothing must be emitted; otherwise `size` may have been
// lowered.
inline bool eh_frame_check_advance(const expression& value, int& size) {
  return current_section != eh_frame_unwatched_section && eh_frame_watch_data(value, size);
}

}  // namespace kel
