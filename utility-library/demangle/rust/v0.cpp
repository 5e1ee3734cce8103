// Rust's v0 scheme: paths, types and constants, each introduced by a tag letter. A backreference
// gives the position of an earlier one, which is then read again.

#include <array>

#include "utility-library/characters.h"
#include "utility-library/demangle/rust/state.h"
#include "utility-library/format.h"
#include "utility-library/scoped_value.h"

namespace util {
namespace {

constexpr size_t letter_count = 26;
constexpr uint64_t most_lifetimes_in_a_binder = 1024;

// By tag, from "a".
constexpr std::array<std::string_view, letter_count> rust_basic_types = {
    "i8",   "bool", "char", "f64", "str", "f32", "",    "u8", "isize", "usize", "",    "i32", "u32",
    "i128", "u128", "_",    "",    "",    "i16", "u16", "()", "...",   "",      "i64", "u64", "!"};

std::string_view basic_type(char tag) { return is_lower(tag) ? rust_basic_types[tag - 'a'] : ""; }

void rust_print_path(rust_demangle_state& state, bool in_value);
void rust_print_type(rust_demangle_state& state);
void rust_print_const(rust_demangle_state& state);

// With the cursor behind the "B".
void follow_backreference(rust_demangle_state& state, FunctionRef<void()> print_target) {
  const size_t own_position = state.in.position() - 1;
  const uint64_t target = rust_read_base62(state);
  if (target >= own_position) state.fail();
  if (!state.ok() || state.skip_printing) return;
  const size_t resume = state.in.position();
  state.in.seek(target);
  print_target();
  state.in.seek(resume);
}

// Prints the elements up to an "E", and counts them.
size_t print_list(rust_demangle_state& state, std::string_view separator,
                  void (*print_element)(rust_demangle_state&)) {
  size_t count = 0;
  while (state.ok() && !state.in.accept('E')) {
    if (count++ != 0) state.print(separator);
    print_element(state);
  }
  return count;
}

uint64_t read_disambiguator(rust_demangle_state& state) {
  return rust_read_tagged_base62(state, 's');
}

// An index counts from the innermost binder, from 1; the names count from the outermost.
void rust_print_lifetime(rust_demangle_state& state, uint64_t index) {
  if (index == 0) return state.print("'_");
  if (index > state.bound_lifetimes) return state.fail();
  const uint64_t depth = state.bound_lifetimes - index;
  state.print(depth < letter_count ? format("'%c", 'a' + depth) : format("'_%llu", depth));
}

void rust_print_binder(rust_demangle_state& state) {
  if (!state.in.accept('G')) return;
  const uint64_t last = rust_read_base62(state);
  if (last >= most_lifetimes_in_a_binder || !state.in.budget().spend(last)) return state.fail();
  if (state.skip_printing) {
    state.bound_lifetimes += last + 1;
    return;
  }
  state.print("for<");
  for (uint64_t lifetime = 0; lifetime <= last; ++lifetime) {
    ++state.bound_lifetimes;
    rust_print_lifetime(state, 1);
    state.print(lifetime != last ? ", " : "> ");
  }
}

void rust_print_generic_arg(rust_demangle_state& state) {
  if (state.in.accept('L')) return rust_print_lifetime(state, rust_read_base62(state));
  if (state.in.accept('K')) return rust_print_const(state);
  rust_print_type(state);
}

// Paths.

void print_crate_root(rust_demangle_state& state) {
  const uint64_t disambiguator = read_disambiguator(state);
  rust_print_identifier(state, rust_read_identifier(state));
  if (state.verbose) state.print(format("[%llx]", disambiguator));
}

// A namespace with a capital letter holds things that the compiler made.
void print_nested_path(rust_demangle_state& state, bool in_value) {
  const char name_space = state.in.next();
  if (!is_letter(name_space)) return state.fail();
  rust_print_path(state, in_value);
  const uint64_t disambiguator = read_disambiguator(state);
  const rust_identifier name = rust_read_identifier(state);

  if (is_lower(name_space)) {
    if (!name.empty()) state.print("::");
    return rust_print_identifier(state, name);
  }
  state.print("::{");
  switch (name_space) {
    case 'C': state.print("closure"); break;
    case 'S': state.print("shim"); break;
    default: state.print({&name_space, 1});
  }
  if (!name.empty()) state.print(":");
  rust_print_identifier(state, name);
  state.print(format("#%llu}", disambiguator));
}

void skip_path(rust_demangle_state& state) {
  const ScopedValue silent{state.skip_printing, true};
  rust_print_path(state, false);
}

// "<T>" for "M", and "<T as Trait>" for "X" and "Y". Where an impl stands is not shown.
void print_qualified_type(rust_demangle_state& state, char tag) {
  if (tag != 'Y') {
    read_disambiguator(state);
    skip_path(state);
  }
  state.print("<");
  rust_print_type(state);
  if (tag != 'M') {
    state.print(" as ");
    rust_print_path(state, false);
  }
  state.print(">");
}

// All but the closing ">".
void open_generic_path(rust_demangle_state& state, bool in_value) {
  rust_print_path(state, in_value);
  state.print(in_value ? "::<" : "<");
  print_list(state, ", ", rust_print_generic_arg);
}

void rust_print_path(rust_demangle_state& state, bool in_value) {
  const NestingLevel level{state.in.budget()};
  if (!level.ok()) return;
  switch (const char tag = state.in.next()) {
    case 'C': return print_crate_root(state);
    case 'N': return print_nested_path(state, in_value);
    case 'M':
    case 'X':
    case 'Y': return print_qualified_type(state, tag);
    case 'I': open_generic_path(state, in_value); return state.print(">");
    case 'B': return follow_backreference(state, [&] { rust_print_path(state, in_value); });
    default: return state.fail();
  }
}

// Types.

void print_reference(rust_demangle_state& state, bool is_mutable) {
  state.print("&");
  if (const uint64_t lifetime = state.in.accept('L') ? rust_read_base62(state) : 0) {
    rust_print_lifetime(state, lifetime);
    state.print(" ");
  }
  if (is_mutable) state.print("mut ");
  rust_print_type(state);
}

void print_array_or_slice(rust_demangle_state& state, bool has_length) {
  state.print("[");
  rust_print_type(state);
  if (has_length) {
    state.print("; ");
    rust_print_const(state);
  }
  state.print("]");
}

void print_tuple(rust_demangle_state& state) {
  state.print("(");
  state.print(print_list(state, ", ", rust_print_type) == 1 ? ",)" : ")");
}

void print_abi(rust_demangle_state& state) {
  const rust_identifier abi =
      state.in.accept('C') ? rust_identifier{.ascii = "C"} : rust_read_identifier(state);
  if (abi.ascii.empty() || !abi.punycode.empty()) return state.fail();
  state.print("extern \"");
  for (const char& c : abi.ascii) state.print(c == '_' ? "-" : std::string_view{&c, 1});
  state.print("\" ");
}

void print_function_pointer(rust_demangle_state& state) {
  const ScopedValue outer_lifetimes{state.bound_lifetimes, state.bound_lifetimes};
  rust_print_binder(state);
  if (state.in.accept('U')) state.print("unsafe ");
  if (state.in.accept('K')) print_abi(state);
  state.print("fn(");
  print_list(state, ", ", rust_print_type);
  state.print(")");
  if (state.in.accept('u')) return;  // the unit type
  state.print(" -> ");
  rust_print_type(state);
}

// Returns whether it has left a list of generic arguments open, for bindings to join.
bool rust_print_trait_path(rust_demangle_state& state) {
  const NestingLevel level{state.in.budget()};
  if (!level.ok()) return false;
  bool is_open = state.in.accept('I');
  if (is_open) {
    open_generic_path(state, false);
  } else if (state.in.accept('B')) {
    follow_backreference(state, [&] { is_open = rust_print_trait_path(state); });
  } else {
    rust_print_path(state, false);
  }
  return is_open;
}

void print_trait_with_bindings(rust_demangle_state& state) {
  bool is_open = rust_print_trait_path(state);
  while (state.ok() && state.in.accept('p')) {
    state.print(std::exchange(is_open, true) ? ", " : "<");
    rust_print_identifier(state, rust_read_identifier(state));
    state.print(" = ");
    rust_print_type(state);
  }
  if (is_open) state.print(">");
}

void print_trait_object(rust_demangle_state& state) {
  state.print("dyn ");
  {
    const ScopedValue outer_lifetimes{state.bound_lifetimes, state.bound_lifetimes};
    rust_print_binder(state);
    print_list(state, " + ", print_trait_with_bindings);
  }
  if (!state.in.accept('L')) return state.fail();
  if (const uint64_t lifetime = rust_read_base62(state)) {
    state.print(" + ");
    rust_print_lifetime(state, lifetime);
  }
}

void rust_print_type(rust_demangle_state& state) {
  if (state.in.looking_at_one_of("CNMXYI")) return rust_print_path(state, false);
  const NestingLevel level{state.in.budget()};
  if (!level.ok()) return;
  const char tag = state.in.next();
  if (const std::string_view name = basic_type(tag); !name.empty()) return state.print(name);
  switch (tag) {
    case 'R':
    case 'Q': return print_reference(state, tag == 'Q');
    case 'P':
    case 'O': state.print(tag == 'P' ? "*const " : "*mut "); return rust_print_type(state);
    case 'A':
    case 'S': return print_array_or_slice(state, tag == 'A');
    case 'T': return print_tuple(state);
    case 'F': return print_function_pointer(state);
    case 'D': return print_trait_object(state);
    case 'B': return follow_backreference(state, [&] { rust_print_type(state); });
    default: return state.fail();
  }
}

// Constants.

void rust_print_const_uint(rust_demangle_state& state) {
  const rust_hex_number number = rust_read_hex_digits(state);
  if (number.digits.empty()) return state.fail();
  const bool fits = number.digits.size() <= 2 * sizeof number.value;
  state.print(fits ? format("%llu", number.value) : format("0x%s", number.digits));
}

void print_const_bool(rust_demangle_state& state) {
  const std::string_view digits = rust_read_hex_digits(state).digits;
  if (digits != "0" && digits != "1") return state.fail();
  state.print(digits == "1" ? "true" : "false");
}

void print_const_char(rust_demangle_state& state) {
  const auto [digits, code] = rust_read_hex_digits(state);
  if (digits.empty() || digits.size() > 2 * sizeof(char32_t)) return state.fail();
  switch (code) {
    case '\t': return state.print("'\\t'");
    case '\r': return state.print("'\\r'");
    case '\n': return state.print("'\\n'");
    default:
      state.print(code > ' ' && code < '~' ? format("'%c'", code) : format("'\\u{%llx}'", code));
  }
}

void rust_print_const(rust_demangle_state& state) {
  NameCursor& in = state.in;
  const NestingLevel level{in.budget()};
  if (!level.ok()) return;
  if (in.accept('B')) return follow_backreference(state, [&] { rust_print_const(state); });
  if (in.accept('p')) return state.print("_");

  const bool is_unsigned = in.looking_at_one_of("htmyoj");
  const bool is_signed = in.looking_at_one_of("aslxni");
  const char type = in.next();
  if (is_signed && in.accept('n')) state.print("-");
  if (is_signed || is_unsigned) {
    rust_print_const_uint(state);
  } else if (type == 'b') {
    print_const_bool(state);
  } else if (type == 'c') {
    print_const_char(state);
  } else {
    state.fail();
  }
  if (state.verbose) state.print(format(": %s", basic_type(type)));
}

}  // namespace

void rust_print_v0_symbol(rust_demangle_state& state) {
  rust_print_path(state, true);
  if (!state.in.at_end()) skip_path(state);  // the crate that instantiated it
  if (!state.in.at_end()) state.fail();
}

}  // namespace util
