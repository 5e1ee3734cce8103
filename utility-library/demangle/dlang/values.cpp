// The values that are template arguments in D symbols, written as D literals.

#include "utility-library/characters.h"
#include "utility-library/demangle/dlang/parser.h"
#include "utility-library/format.h"

namespace util {
namespace {

// Writes template argument values as D literals, appending to the caller's text. dsym_value looks
// at the first character of a value and hands over to a routine for numbers, strings or
// aggregates; aggregates call it again for their elements. The caller supplies the type's letter,
// which settles how a number is spelled, and its name, which a struct literal needs. Elements have
// neither, so the numbers within an array carry no suffix.
constexpr mangled_spelling special_reals[] = {{"NAN", "NaN"}, {"INF", "Inf"}, {"NINF", "-Inf"}};

std::string character_literal(uint32_t code, char type_letter) {
  if (type_letter == 'u') return format("'\\u%04x'", code);
  if (type_letter == 'w') return format("'\\U%08x'", code);
  return code >= ' ' && code <= '~' ? format("'%c'", code) : format("'\\x%02x'", code);
}

std::string_view integer_suffix(char type_letter) {
  switch (type_letter) {
    case 'h':
    case 't':
    case 'k': return "u";
    case 'l': return "L";
    case 'm': return "uL";
    default: return "";
  }
}

// Characters and truth values are read as 32-bit numbers. Other digits are copied as text, so
// their length is not bound by an integer type: "42" of type "m" gives "42uL".
bool dsym_parse_integer(std::string& out, dsym_info& info, char type_letter) {
  if (type_letter == 'a' || type_letter == 'u' || type_letter == 'w') {
    const std::optional<uint32_t> code = dsym_number(info);
    return code && info.append(out, {character_literal(*code, type_letter)});
  }
  if (type_letter == 'b') {
    const std::optional<uint32_t> truth = dsym_number(info);
    return truth && info.append(out, {*truth != 0 ? "true" : "false"});
  }
  const std::string_view digits = info.in.take_while(is_digit);
  return !digits.empty() && info.append(out, {digits, integer_suffix(type_letter)});
}

std::string_view take_sign(NameCursor& in) { return in.accept('N') ? "-" : ""; }

// The digits are hexadecimal with the point after the first, and the exponent is decimal: "N18PN1"
// gives "-0x1.8p-1", which is -0.75.
bool dsym_parse_real(std::string& out, dsym_info& info) {
  NameCursor& in = info.in;
  // These must be tried before the sign, because "NAN" and "NINF" begin with the "N" that
  // take_sign would consume.
  if (const auto* special = accept_code(in, special_reals))
    return info.append(out, {special->text});
  const std::string_view sign = take_sign(in);
  const std::string_view digits = in.take_while(is_hex_digit);
  // This also guards the substr(1) below, which would throw on an empty view.
  if (digits.empty() || !in.accept('P')) return false;
  const std::string_view exponent_sign = take_sign(in);
  return info.append(out, {sign, "0x", digits.substr(0, 1), ".", digits.substr(1), "p",
                           exponent_sign, in.take_while(is_digit)});
}

// The "c" between the parts is a hexadecimal digit but not a decimal one, so the first exponent
// stops before it. "18P3c1P1" gives "0x1.8p3+0x1.p1i".
bool parse_complex(std::string& out, dsym_info& info) {
  return dsym_parse_real(out, info) && info.in.accept('c') && info.append(out, {"+"}) &&
         dsym_parse_real(out, info) && info.append(out, {"i"});
}

bool parse_string_byte(std::string& out, dsym_info& info) {
  // Both digits are checked before either is taken, so a string cut off in the middle of a byte
  // fails.
  if (!is_hex_digit(info.in.peek()) || !is_hex_digit(info.in.peek(1))) return false;
  const std::string_view digits = info.in.take(2);
  // The first digit is the high half: "41" gives 4 * 16 + 1 = 65, an "A".
  const auto byte = static_cast<char>(hex_digit_value(digits[0]) << 4 | hex_digit_value(digits[1]));
  switch (byte) {
    case '\t': return info.append(out, {"\\t"});
    case '\n': return info.append(out, {"\\n"});
    case '\v': return info.append(out, {"\\v"});
    case '\f': return info.append(out, {"\\f"});
    case '\r': return info.append(out, {"\\r"});
    default:
      return is_printable(byte) ? info.append(out, {std::string_view{&byte, 1}})
                                : info.append(out, {"\\x", digits});
  }
}

// The length counts bytes, not digits: "3_616263" gives "abc" in quotes. The "_" is required, as
// the length would otherwise run on into the digits of the first byte.
bool parse_string(std::string& out, dsym_info& info, std::string_view suffix) {
  const std::optional<uint32_t> length = dsym_number(info);
  if (!length || !info.in.accept('_')) return false;
  info.append(out, {"\""});
  for (uint32_t index = 0; index < *length; ++index) {
    if (!parse_string_byte(out, info)) return false;
  }
  return info.append(out, {"\"", suffix});
}

// The types of elements and fields are not mangled.
bool parse_element(std::string& out, dsym_info& info) { return dsym_value(out, info, "", '\0'); }

// The count is of entries, so with keys each one reads two values: "1i1i2" gives "[1:2]", while
// "2i1i2" without keys gives "[1, 2]".
bool parse_array(std::string& out, dsym_info& info, bool has_keys) {
  const auto parse_entry = [&] {
    if (has_keys && !(parse_element(out, info) && info.append(out, {":"}))) return false;
    return parse_element(out, info);
  };
  return info.append(out, {"["}) && dsym_counted_list(out, info, parse_entry) &&
         info.append(out, {"]"});
}

// With the type name "Point", the text "2i1i2" gives "Point(1, 2)". A struct within another value
// has an empty name and shows just its parentheses.
bool parse_struct(std::string& out, dsym_info& info, std::string_view type_name) {
  return info.append(out, {type_name, "("}) &&
         dsym_counted_list(out, info, [&] { return parse_element(out, info); }) &&
         info.append(out, {")"});
}

}  // namespace

bool dsym_value(std::string& out, dsym_info& info, std::string_view type_name, char type_letter) {
  const NestingLevel level{info.in.budget()};
  if (!level.ok()) return false;
  // An integer may come without a letter, so this is tested before next() consumes the character.
  if (is_digit(info.in.peek())) return dsym_parse_integer(out, info, type_letter);
  switch (info.in.next()) {
    case 'n': return info.append(out, {"null"});
    // This sign is for integers. A real has its own after the "e", where dsym_parse_real reads it.
    case 'N': return info.append(out, {"-"}) && dsym_parse_integer(out, info, type_letter);
    case 'i': return dsym_parse_integer(out, info, type_letter);
    case 'e': return dsym_parse_real(out, info);
    case 'c': return parse_complex(out, info);
    case 'a': return parse_string(out, info, "");
    case 'w': return parse_string(out, info, "w");
    case 'd': return parse_string(out, info, "d");
    // The value looks the same with and without keys, so the type's letter has to tell them apart.
    case 'A': return parse_array(out, info, type_letter == 'H');
    case 'S': return parse_struct(out, info, type_name);
    default: return false;
  }
}

}  // namespace util
