// Rust's legacy scheme: the segments of a path, each with its length in front, then a hash and "E".
// Only the hash tells such a symbol from a C++ name, so it is checked before anything is printed.

#include <bit>

#include "utility-library/characters.h"
#include "utility-library/demangle/rust/state.h"

namespace util {
namespace {

constexpr std::string_view hash_introduction = "17h";
constexpr size_t hash_digits = 16;
constexpr size_t hash_segment_size = hash_introduction.size() + hash_digits;
// A name that a person chose is unlikely to have as many.
constexpr int fewest_distinct_hash_digits = 5;

constexpr mangled_spelling escapes[] = {
    {"$C$", ","},  {"$SP$", "@"}, {"$BP$", "*"}, {"$RF$", "&"}, {"$LT$", "<"},
    {"$GT$", ">"}, {"$LP$", "("}, {"$RP$", ")"}, {"..", "::"},  {".", "."},
};

bool is_hash(std::string_view segment) {
  if (segment.size() != 1 + hash_digits || !segment.starts_with('h')) return false;
  uint32_t digits_seen = 0;
  for (const char digit : segment.substr(1)) {
    if (!rust_is_hex_digit(digit)) return false;
    digits_seen |= 1U << hex_digit_value(digit);
  }
  return std::popcount(digits_seen) >= fewest_distinct_hash_digits;
}

bool is_path_with_hash(rust_demangle_state& state) {
  std::string_view segment;
  while (!state.in.at_end()) {
    segment = rust_read_identifier(state).ascii;
    if (segment.empty()) return false;
  }
  return state.ok() && is_hash(segment);
}

// "$u7e$" is a tilde.
std::optional<char> accept_coded_character(NameCursor& in) {
  constexpr std::string_view form = "$uXX$";
  constexpr unsigned first_code = 0x20;
  constexpr unsigned last_code = 0x7f;
  const char high = in.peek(2);
  const char low = in.peek(3);
  if (!in.looking_at("$u") || !rust_is_hex_digit(high) || !rust_is_hex_digit(low) ||
      in.peek(form.size() - 1) != '$') {
    return std::nullopt;
  }
  const unsigned code = hex_digit_value(high) << 4 | hex_digit_value(low);
  if (code < first_code || code > last_code) return std::nullopt;
  in.skip(form.size());
  return static_cast<char>(code);
}

}  // namespace

void rust_print_legacy_identifier(rust_demangle_state& state, std::string_view identifier) {
  NameCursor in{identifier};
  // The underscore only keeps the identifier from beginning with an escape.
  if (in.looking_at("_$")) in.skip();
  while (!in.at_end()) {
    if (!in.looking_at_one_of("$.")) {
      state.print(in.take_while([](char c) { return c != '$' && c != '.'; }));
    } else if (const mangled_spelling* escape = accept_code(in, escapes)) {
      state.print(escape->text);
    } else if (const std::optional<char> character = accept_coded_character(in)) {
      state.print({&*character, 1});
    } else {
      return state.print(in.rest());
    }
  }
}

void rust_print_legacy_symbol(rust_demangle_state& state) {
  std::string_view path = state.in.rest();
  if (!path.ends_with('E')) return state.fail();
  path.remove_suffix(1);
  if (path.size() <= hash_segment_size) return state.fail();
  const size_t hash_start = path.size() - hash_segment_size;
  state.in = NameCursor{path};
  if (!path.substr(hash_start).starts_with(hash_introduction) || !is_path_with_hash(state)) {
    return state.fail();
  }

  state.in = NameCursor{state.verbose ? path : path.substr(0, hash_start)};
  while (state.ok() && !state.in.at_end()) {
    if (state.in.position() != 0) state.print("::");
    rust_print_identifier(state, rust_read_identifier(state));
  }
}

}  // namespace util
