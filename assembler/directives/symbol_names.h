// Symbol names as operands of directives, and the directives that say how a name is linked.

#pragma once

#include <optional>
#include <string_view>

namespace kel {

struct symbol;

// Reads a plain name, or a quoted one with string escapes, and one blank. The result is valid for
// the current statement. Without a name, it reports that and skips the rest of the statement.
std::optional<std::string_view> read_symbol_name();

// Steps over the comma behind a name. Without one, it reports that and skips the rest of the
// statement.
bool require_comma_after(std::string_view name);

// The symbol if it has no value yet, or an undefined successor if it is volatile. Otherwise it
// reports that it is defined, skips the rest of the statement and returns null.
symbol* claim_for_definition(symbol& sym);

void s_globl(int);
void s_weakref(int);

}  // namespace kel
