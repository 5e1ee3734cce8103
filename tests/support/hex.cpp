/*
 * Converts between bytes and pairs of hexadecimal digits, written in lower case with single spaces
 * and read with or without them.
 */
#include "tests/support/hex.h"

#include "utility-library/characters.h"
#include "utility-library/format.h"

namespace tests {

std::string to_hex(std::string_view bytes) {
  std::string text;
  for (const uint8_t byte : util::as_bytes(bytes)) {
    util::format_to(text, "%s%02x", text.empty() ? "" : " ", byte);
  }
  return text;
}

std::string from_hex(std::string_view text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (util::is_space(text[i])) continue;
    const unsigned high = util::hex_digit_value(text[i]);
    // The two digits of a pair must be adjacent. A lone digit at the end makes at() throw
    // std::out_of_range.
    bytes += static_cast<char>(high << 4 | util::hex_digit_value(text.at(++i)));
  }
  return bytes;
}

}  // namespace tests
