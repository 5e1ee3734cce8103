// Conditional assembly. While a branch is false the reader skips every statement but the
// conditional directives, so that their nesting is still counted.

#pragma once

#include <string_view>

#include "assembler/expressions/expression.h"

namespace kel {

// Whether the innermost open conditional is in a branch that is not assembled.
inline constinit bool cond_ignore_input = false;

// Whether a statement of this name, with its dot, is obeyed even then. Only its start is compared.
bool is_conditional_directive(std::string_view name);

// The argument of these two says how the operand is compared with 0.
constexpr int when_operand(expr_op comparison) { return static_cast<int>(comparison); }

void s_if(int comparison);
void s_elseif(int comparison);

// The argument of these says whether the branch is assembled when the test holds or when it fails.
inline constexpr int when_true = 0;
inline constexpr int when_false = 1;

void s_ifdef(int sense);
void s_ifb(int sense);
void s_ifc(int sense);
void s_ifeqs(int sense);

void s_else(int);
void s_endif(int);

}  // namespace kel
