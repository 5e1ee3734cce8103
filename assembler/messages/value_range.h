// Reports of a value that does not fit its field: out of range, or not a multiple of the field's
// unit. Small numbers are shown in decimal and large ones in hexadecimal.

#pragma once

#include <string>
#include <string_view>

#include "assembler/messages/messages.h"
#include "assembler/values.h"

namespace kel {

// A value between the bounds is reported as no multiple of the lowest set bit of `maximum`.
void kel_warn_value_out_of_range(std::string_view prefix, kel_signed value, kel_signed minimum,
                                 kel_signed maximum, source_position where);
void kel_error_value_out_of_range(std::string_view prefix, kel_signed value, kel_signed minimum,
                                  kel_signed maximum, source_position where);

// The value as a signed decimal number.
std::string format_decimal_value(kel_value value);

}  // namespace kel
