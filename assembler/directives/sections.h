// Directives that say where output goes: which section, and where in it.

#pragma once

#include "assembler/values.h"

namespace qiv {
struct qiv_section;
}

namespace kel {

struct expression;

void s_text(int);
void s_data(int);
void s_struct(int);
void s_org(int);
void s_linkonce(int);

// Reads an address, taking an undefined one as 0, and moves the location counter there. With
// `allow_fill`, a comma and the byte for the gap may follow.
void move_to_parsed_location(bool allow_fill);

// `section` is that of `target`.
void set_location_to_expr(qiv::qiv_section* section, const expression& target, kel_value fill);

}  // namespace kel
