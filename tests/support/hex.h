// Bytes as text, "55 89 e5", so that a table of cases and a failure message are easy to read.

#pragma once

#include <string>
#include <string_view>

#include "utility-library/bytes.h"

namespace tests {

std::string to_hex(std::string_view bytes);
inline std::string to_hex(util::Bytes bytes) { return to_hex(util::as_text(bytes)); }

// White space between the pairs of digits is optional.
std::string from_hex(std::string_view text);

}  // namespace tests
