// Reads the numbers and identifiers of Rust symbols.

#include "utility-library/demangle/rust/state.h"

#include <charconv>

#include "utility-library/characters.h"

namespace util {
namespace {

// Turns the characters at the cursor into lengths, numbers and identifiers. Errors are recorded in
// the state, not in the results, so a value means something only while `ok()` holds. Identifiers
// are views into the symbol and cost no copy; Punycode is decoded only when one is printed.
constexpr std::string_view base62_digits =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// A length has no leading zeros, so a "0" is complete.
std::optional<size_t> read_length(NameCursor& in) {
  if (in.accept('0')) return 0;
  const std::string_view digits = in.take_while(is_digit);
  size_t length = 0;
  const std::errc error = std::from_chars(digits.data(), digits.data() + digits.size(), length).ec;
  // Covers both a missing number and one that does not fit in size_t.
  if (error != std::errc{}) return std::nullopt;
  return length;
}

}  // namespace

bool rust_is_hex_digit(char c) { return is_hex_digit(c) && !is_upper(c); }

uint64_t rust_read_base62(rust_demangle_state& state) {
  const std::string_view digits = state.in.take_while(is_letter_or_digit);
  if (!state.in.accept('_')) state.fail();
  if (digits.empty() || !state.ok()) return 0;
  uint64_t value = 0;
  // A digit's value is its index in the alphabet: "1b_" is 1 * 62 + 11 = 73, and 74 is returned
  // because a lone "_" takes 0. Larger numbers wrap around.
  for (const char digit : digits) value = value * base62_digits.size() + base62_digits.find(digit);
  return value + 1;
}

// With the tag 's', "s_" gives 1 and "s0_" gives 2, so 0 is left to mean that the tag is absent.
uint64_t rust_read_tagged_base62(rust_demangle_state& state, char tag) {
  return state.in.accept(tag) ? rust_read_base62(state) + 1 : 0;
}

rust_hex_number rust_read_hex_digits(rust_demangle_state& state) {
  constexpr int bits_per_digit = 4;
  rust_hex_number number{.digits = state.in.take_while(rust_is_hex_digit)};
  // Digits are optional but the underscore is not: "1f_" is 31, and "_" alone has no digits and
  // the value 0.
  if (!state.in.accept('_')) state.fail();
  for (const char digit : number.digits) {
    number.value = number.value << bits_per_digit | hex_digit_value(digit);
  }
  return number;
}

rust_identifier rust_read_identifier(rust_demangle_state& state) {
  NameCursor& in = state.in;
  const bool is_v0 = state.scheme == rust_scheme::v0;
  const bool is_punycode = is_v0 && in.accept('u');
  const std::optional<size_t> length = read_length(in);
  if (is_v0) in.accept('_');  // parts the length from a digit or an underscore
  // Checked after the underscore is consumed, as the length does not count it. `take` would
  // otherwise quietly return a shorter text.
  if (!length || *length > in.remaining()) {
    state.fail();
    return {};
  }
  const std::string_view text = in.take(*length);
  if (!is_punycode) return {.ascii = text};

  // The ASCII part may contain underscores itself, so the last one separates: "u9bcher_kva" gives
  // "bcher" and "kva".
  const size_t separator = text.rfind('_');
  const rust_identifier identifier =
      separator == text.npos
          ? rust_identifier{.punycode = text}
          : rust_identifier{text.substr(0, separator), text.substr(separator + 1)};
  // An empty second part marks a plain identifier when printing, so one announced by "u" may not
  // have it.
  if (identifier.punycode.empty()) state.fail();
  return identifier;
}

void rust_print_identifier(rust_demangle_state& state, const rust_identifier& identifier) {
  if (!state.ok() || state.skip_printing) return;
  if (state.scheme == rust_scheme::legacy) {
    return rust_print_legacy_identifier(state, identifier.ascii);
  }
  if (identifier.punycode.empty()) return state.print(identifier.ascii);
  // Decoding draws on the same budget as reading, which bounds the total work for a symbol.
  const std::optional<std::string> text = rust_decode_punycode(identifier, state.in.budget());
  if (!text) return state.fail();
  state.print(*text);
}

}  // namespace util
