// Character classes, case and hexadecimal digits, as constant tables that no locale can change.
// Only ASCII is classified. The tests take a char, a byte or EOF alike.

#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace util {

enum char_class : uint16_t {
  char_blank = 0x001,
  char_control = 0x002,
  char_digit = 0x004,
  char_lower = 0x008,
  char_printable = 0x010,
  char_punctuation = 0x020,
  char_space = 0x040,
  char_upper = 0x080,
  char_hex_digit = 0x100,
  char_identifier_start = 0x200,
  char_vertical_space = 0x400,
  char_other_space = 0x800,
};

// A table with one entry for each byte value.
template <typename Entry, typename Rule>
constexpr std::array<Entry, 256> make_byte_table(Rule rule) {
  std::array<Entry, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = static_cast<Entry>(rule(c));
  return table;
}

inline constexpr uint8_t not_a_hex_digit = 99;

inline constexpr auto hex_digit_values = make_byte_table<uint8_t>([](int c) -> int {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return not_a_hex_digit;
});

inline constexpr auto char_to_upper =
    make_byte_table<char>([](int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; });

inline constexpr auto char_to_lower =
    make_byte_table<char>([](int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });

inline constexpr auto char_class_bits = make_byte_table<uint16_t>([](int c) {
  const bool digit = c >= '0' && c <= '9';
  const bool lower = c >= 'a' && c <= 'z';
  const bool upper = c >= 'A' && c <= 'Z';
  const bool printable = c >= ' ' && c <= '~';
  const bool space = c == ' ' || (c >= '\t' && c <= '\r');
  const bool line_end = c == '\n' || c == '\r';
  const auto when = [](bool member, char_class bit) { return member ? bit : 0; };
  return when(c == ' ' || c == '\t', char_blank) | when(c < 0x80 && !printable, char_control) |
         when(digit, char_digit) | when(lower, char_lower) | when(upper, char_upper) |
         when(printable, char_printable) | when(space, char_space) |
         when(printable && !(digit || lower || upper || space), char_punctuation) |
         when(hex_digit_values[c] != not_a_hex_digit, char_hex_digit) |
         when(lower || upper || c == '_', char_identifier_start) |
         when(line_end, char_vertical_space) |
         when(c == '\0' || (space && !line_end), char_other_space);
});

constexpr bool in_class(int c, unsigned classes) {
  return (char_class_bits[static_cast<uint8_t>(c)] & classes) != 0;
}

constexpr bool is_blank(int c) { return in_class(c, char_blank); }
constexpr bool is_space(int c) { return in_class(c, char_space); }
constexpr bool is_digit(int c) { return in_class(c, char_digit); }
constexpr bool is_hex_digit(int c) { return in_class(c, char_hex_digit); }
constexpr bool is_lower(int c) { return in_class(c, char_lower); }
constexpr bool is_upper(int c) { return in_class(c, char_upper); }
constexpr bool is_letter(int c) { return in_class(c, char_lower | char_upper); }
constexpr bool is_letter_or_digit(int c) {
  return in_class(c, char_lower | char_upper | char_digit);
}
constexpr bool is_printable(int c) { return in_class(c, char_printable); }

constexpr char to_upper(int c) { return char_to_upper[static_cast<uint8_t>(c)]; }
constexpr char to_lower(int c) { return char_to_lower[static_cast<uint8_t>(c)]; }
constexpr unsigned hex_digit_value(int c) { return hex_digit_values[static_cast<uint8_t>(c)]; }

constexpr bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (to_lower(text[i]) != to_lower(prefix[i])) return false;
  }
  return true;
}

constexpr bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && starts_with_ignoring_case(a, b);
}

}  // namespace util
