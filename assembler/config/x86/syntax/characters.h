// The characters that mnemonics, register names and operands are made of. In each map a zero means
// that the character does not belong, and anything else is the character to use in its place.

#pragma once

#include <array>
#include <string>
#include <string_view>

#include "utility-library/characters.h"
#include "utility-library/format.h"

namespace kel::x86 {

class CharacterMap {
 public:
  // The characters of `classes`, a union of `util::char_class`, and those of `others`.
  constexpr CharacterMap(unsigned classes, std::string_view others) {
    for (int c = 0; c < first_non_ascii; ++c) set(static_cast<char>(c), util::in_class(c, classes));
    for (const char c : others) set(c, true);
  }

  constexpr CharacterMap folding_case() const {
    CharacterMap map = *this;
    for (char& c : map.entries_) c = util::to_lower(c);
    return map;
  }

  constexpr CharacterMap with_non_ascii() const {
    CharacterMap map = *this;
    for (size_t c = first_non_ascii; c < entries_.size(); ++c) map.set(static_cast<char>(c), true);
    return map;
  }

  constexpr CharacterMap with(std::string_view characters, bool members = true) const {
    CharacterMap map = *this;
    for (const char c : characters) map.set(c, members);
    return map;
  }

  constexpr void set(char c, bool member) { entries_[static_cast<uint8_t>(c)] = member ? c : 0; }
  constexpr char operator[](char c) const { return entries_[static_cast<uint8_t>(c)]; }
  constexpr bool has(char c) const { return (*this)[c] != 0; }

 private:
  static constexpr int first_non_ascii = 0x80;

  std::array<char, 256> entries_{};
};

inline constexpr unsigned alphanumeric = util::char_lower | util::char_upper | util::char_digit;

inline constexpr CharacterMap digit_chars{util::char_digit, "-"};
inline constexpr auto mnemonic_chars = CharacterMap{alphanumeric, "{}_-."}.folding_case();
inline constexpr auto register_chars = CharacterMap{alphanumeric, ""}.folding_case();
inline constexpr auto operand_chars =
    CharacterMap{alphanumeric, "{}%$-+(,)*._~/<>|&^!:[@]"}.with_non_ascii();

// Intel syntax adds '$' and '%'.
inline constinit auto identifier_chars = CharacterMap{alphanumeric, "@_."}.with_non_ascii();

// Scrubbed text has at most one blank between two tokens.
inline char* after_blank(char* text) { return *text == ' ' ? text + 1 : text; }

[[gnu::cold]] inline std::string format_invalid_char(char c) {
  return util::is_printable(c) ? util::format("'%c'", c)
                               : util::format("(0x%x)", static_cast<uint8_t>(c));
}

}  // namespace kel::x86
