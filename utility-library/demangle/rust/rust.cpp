// Tells the two schemes apart by their prefix, and refuses characters that neither uses.

#include "utility-library/demangle/rust/rust.h"

#include <algorithm>

#include "utility-library/characters.h"
#include "utility-library/demangle/rust/state.h"

namespace util {
namespace {

// Strips the prefix, screens the remaining characters and runs the printer of the chosen scheme
// over them, with the outcome read from the state at the end. Text may reach the callback before a
// failure is found, so a caller of the callback form has to discard it when the result is false.
// The string form does so by returning null.
bool is_v0_character(char c) { return is_letter_or_digit(c) || c == '_'; }
bool is_legacy_character(char c) { return is_v0_character(c) || c == '$' || c == '.' || c == ':'; }

}  // namespace

bool demangle_rust_callback(std::string_view name, demangle_options options,
                            DemangleCallback callback) {
  NameCursor prefix{name};
  const bool is_legacy = prefix.accept("_ZN");
  // A failed `accept` consumes nothing, so "_R" is still tested from the start. The capital is
  // only peeked at and stays in the text for the v0 printer.
  if (!is_legacy && !(prefix.accept("_R") && is_upper(prefix.peek()))) return false;
  const std::string_view text = prefix.rest();
  if (!std::all_of(text.begin(), text.end(), is_legacy ? is_legacy_character : is_v0_character)) {
    return false;
  }

  rust_demangle_state state{.in = NameCursor{text},
                            .callback = callback,
                            .scheme = is_legacy ? rust_scheme::legacy : rust_scheme::v0,
                            .verbose = options.has(DEMANGLE_VERBOSE)};
  if (is_legacy) {
    rust_print_legacy_symbol(state);
  } else {
    rust_print_v0_symbol(state);
  }
  return state.ok();
}

std::optional<std::string> demangle_rust(std::string_view name, demangle_options options) {
  std::string text;
  const auto append = [&](std::string_view piece) { text += piece; };
  if (!demangle_rust_callback(name, options, append)) return std::nullopt;
  return text;
}

}  // namespace util
