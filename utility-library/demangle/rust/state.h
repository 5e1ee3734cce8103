// The state of one run of the Rust demangler, and the numbers and identifiers that symbols are made
// of. There is no tree: text is printed as it is read, and nothing more is printed after an error.

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "utility-library/demangle/name_cursor.h"
#include "utility-library/demangle/options.h"

namespace util {

enum class rust_scheme : uint8_t { legacy, v0 };

struct rust_demangle_state {
  NameCursor in;  // over what follows the scheme's prefix
  DemangleCallback callback;
  rust_scheme scheme;
  bool verbose;
  bool skip_printing = false;
  uint64_t bound_lifetimes = 0;  // by the binders around the cursor

  bool ok() { return in.budget().ok(); }
  void fail() { in.budget().exhaust(); }

  void print(std::string_view text) {
    if (!skip_printing && in.budget().spend(text.size())) callback(text);
  }
};

struct rust_identifier {
  std::string_view ascii;
  std::string_view punycode;  // says where the other characters go

  bool empty() const { return ascii.empty() && punycode.empty(); }
};

// A number may have more digits than fit; the value is then that of the last sixteen.
struct rust_hex_number {
  std::string_view digits;
  uint64_t value = 0;
};

bool rust_is_hex_digit(char c);

// "_" is 0, "0_" is 1, and so on.
uint64_t rust_read_base62(rust_demangle_state& state);
// 0 without the tag, else one more than the number behind it.
uint64_t rust_read_tagged_base62(rust_demangle_state& state, char tag);
rust_hex_number rust_read_hex_digits(rust_demangle_state& state);
rust_identifier rust_read_identifier(rust_demangle_state& state);
void rust_print_identifier(rust_demangle_state& state, const rust_identifier& identifier);

// punycode.cpp: the identifier in UTF-8.
std::optional<std::string> rust_decode_punycode(const rust_identifier& identifier,
                                                WorkBudget& budget);

// legacy.cpp
void rust_print_legacy_symbol(rust_demangle_state& state);
void rust_print_legacy_identifier(rust_demangle_state& state, std::string_view identifier);

// v0.cpp
void rust_print_v0_symbol(rust_demangle_state& state);

}  // namespace util
