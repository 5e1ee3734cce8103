// The names in D symbols: qualified names, special identifiers and template instances. In two
// places the grammar is ambiguous; there the parser tries a reading, and goes back if it does not
// fit.

#include <charconv>

#include "utility-library/characters.h"
#include "utility-library/demangle/dlang/dlang.h"
#include "utility-library/demangle/dlang/parser.h"

namespace util {
namespace {

constexpr std::string_view symbol_prefix = "_D";
constexpr size_t template_mark_size = 3;
constexpr size_t shortest_template_instance = 5;

// Data that the compiler makes for an entity. A "Z" follows these, in place of a type.
constexpr mangled_spelling generated_data[] = {
    {"__init", "initializer for "},      {"__vtbl", "vtable for "},
    {"__Class", "ClassInfo for "},       {"__Interface", "Interface for "},
    {"__ModuleInfo", "ModuleInfo for "},
};

bool dsym_parse_name(std::string& out, dsym_info& info);

// Base 26: capitals, and a small letter for the last digit.
std::optional<uint32_t> dsym_decode_backref(NameCursor& in) {
  constexpr uint64_t base = 26;
  uint64_t distance = 0;
  while (is_letter(in.peek())) {
    const char digit = in.next();
    distance = distance * base + (to_lower(digit) - 'a');
    if (distance > INT32_MAX) break;
    if (is_lower(digit)) return distance != 0 ? std::optional<uint32_t>{distance} : std::nullopt;
  }
  return std::nullopt;
}

// The byte at the cursor, or the one that a back reference there leads to.
char peek_through_backref(dsym_info& info) {
  if (info.in.peek() != 'Q') return info.in.peek();
  const size_t start = info.in.position();
  const std::optional<size_t> target = dsym_backref(info);
  info.in.seek(start);
  return target ? info.in.at(*target) : '\0';
}

bool at_template(const NameCursor& in) { return in.looking_at("__T") || in.looking_at("__U"); }

bool dsym_symbol_name_p(dsym_info& info) {
  return at_template(info.in) || is_digit(peek_through_backref(info));
}

bool at_mangled_name(dsym_info& info) {
  const size_t start = info.in.position();
  const bool found = info.in.accept(symbol_prefix) && dsym_symbol_name_p(info);
  info.in.seek(start);
  return found;
}

bool dsym_parse_mangle(std::string& out, dsym_info& info) {
  if (!info.in.accept(symbol_prefix) || !dsym_parse_qualified(out, info, true)) return false;
  std::string unshown_type;
  return info.in.accept('Z') || dsym_parse_type(unshown_type, info);
}

std::optional<uint32_t> parse_name_length(dsym_info& info) {
  const std::optional<uint32_t> length = dsym_number(info);
  if (!length || *length == 0 || *length > info.in.remaining()) return std::nullopt;
  return length;
}

bool dsym_parse_identifier(std::string& out, dsym_info& info, size_t length) {
  const std::string_view name = info.in.take(length);
  if (name == "__ctor") return info.append(out, {"this"});
  if (name == "__dtor") return info.append(out, {"~this"});
  if (name == "__postblit" && info.in.accept("MFZ")) return info.append(out, {"this(this)"});
  for (const mangled_spelling& data : generated_data) {
    if (name != data.code || info.in.peek() != 'Z') continue;
    out.insert(0, data.text);
    out.pop_back();  // the dot before this part
    return info.in.budget().spend(out.size());
  }
  return info.append(out, {name});
}

bool parse_identifier_backref(std::string& out, dsym_info& info) {
  const std::optional<size_t> target = dsym_backref(info);
  if (!target) return false;
  const size_t resume = info.in.position();
  info.in.seek(*target);
  const std::optional<uint32_t> length = parse_name_length(info);
  const bool parsed = length && dsym_parse_identifier(out, info, *length);
  info.in.seek(resume);
  return parsed;
}

bool parse_symbol(std::string& out, dsym_info& info) {
  return at_mangled_name(info) ? dsym_parse_mangle(out, info)
                               : dsym_parse_qualified(out, info, false);
}

// Older compilers put the length of the whole symbol in front, and its digits run into those of the
// symbol's first name. So ever fewer digits are tried as that length, and at last none.
bool parse_symbol_argument(std::string& out, dsym_info& info) {
  constexpr uint32_t base = 10;
  if (!is_digit(info.in.peek())) return !at_template(info.in) && parse_symbol(out, info);
  uint32_t length = dsym_number(info).value_or(0);
  if (length == 0) return false;

  const size_t written = out.size();
  for (size_t start = info.in.position(); length != 0; length /= base) {
    if (parse_symbol(out, info) && info.in.position() - start == length) return true;
    out.resize(written);
    info.in.seek(--start);
  }
  return parse_symbol(out, info);
}

bool parse_value_argument(std::string& out, dsym_info& info) {
  const char type_letter = peek_through_backref(info);
  std::string type_name;
  return dsym_parse_type(type_name, info) && dsym_value(out, info, type_name, type_letter);
}

// A name that another language has mangled.
bool parse_external_argument(std::string& out, dsym_info& info) {
  const std::optional<uint32_t> length = dsym_number(info);
  return length && *length <= info.in.remaining() && info.append(out, {info.in.take(*length)});
}

bool parse_template_argument(std::string& out, dsym_info& info) {
  info.in.accept('H');  // it matched a specialization
  switch (info.in.next()) {
    case 'S': return parse_symbol_argument(out, info);
    case 'T': return dsym_parse_type(out, info);
    case 'V': return parse_value_argument(out, info);
    case 'X': return parse_external_argument(out, info);
    default: return false;
  }
}

bool dsym_parse_template(std::string& out, dsym_info& info, std::optional<uint32_t> length) {
  NameCursor& in = info.in;
  const size_t start = in.position();
  in.skip(template_mark_size);
  if (!dsym_symbol_name_p(info) || in.peek() == '0' || !dsym_parse_name(out, info)) return false;

  std::string arguments;
  for (bool is_first = true; !in.at_end() && !in.accept('Z'); is_first = false) {
    if (!is_first) arguments += ", ";
    if (!parse_template_argument(arguments, info)) return false;
  }
  if (length && in.position() - start != *length) return false;
  return info.append(out, {"!(", arguments, ")"});
}

bool dsym_parse_name(std::string& out, dsym_info& info) {
  const NestingLevel level{info.in.budget()};
  if (!level.ok()) return false;
  if (info.in.peek() == 'Q') return parse_identifier_backref(out, info);
  if (at_template(info.in)) return dsym_parse_template(out, info, std::nullopt);

  const std::optional<uint32_t> length = parse_name_length(info);
  if (!length) return false;
  if (*length >= shortest_template_instance && at_template(info.in)) {
    return dsym_parse_template(out, info, length);
  }
  return dsym_parse_identifier(out, info, *length);
}

// The parameters of a function, if that is what follows its name. The same letters can begin
// something else, such as the next parameter of an enclosing function.
void try_function_parameters(std::string& out, dsym_info& info, bool with_suffix_modifiers) {
  const NestingLevel level{info.in.budget()};
  const size_t start = info.in.position();
  std::string modifiers_of_this;
  dsym_signature signature;
  const bool fits = (!info.in.accept('M') || dsym_type_modifiers(modifiers_of_this, info)) &&
                    dsym_function_type_noreturn(signature, info) && !info.in.at_end();
  if (!fits) return info.in.seek(start);
  info.append(out, {signature.parameters});
  if (with_suffix_modifiers) info.append(out, {modifiers_of_this});
}

}  // namespace

std::optional<uint32_t> dsym_number(dsym_info& info) {
  const std::string_view digits = info.in.take_while(is_digit);
  uint32_t value = 0;
  const std::errc error = std::from_chars(digits.data(), digits.data() + digits.size(), value).ec;
  if (error != std::errc{} || info.in.at_end()) return std::nullopt;
  return value;
}

std::optional<size_t> dsym_backref(dsym_info& info) {
  const size_t own_position = info.in.position();
  if (!info.in.accept('Q')) return std::nullopt;
  const std::optional<uint32_t> distance = dsym_decode_backref(info.in);
  if (!distance || *distance > own_position) return std::nullopt;
  return own_position - *distance;
}

bool dsym_parse_qualified(std::string& out, dsym_info& info, bool with_suffix_modifiers) {
  if (!dsym_symbol_name_p(info)) return false;
  bool is_first = true;
  do {
    const bool is_anonymous = !info.in.take_while([](char c) { return c == '0'; }).empty();
    if (is_anonymous) continue;
    if (!is_first) out += '.';
    is_first = false;
    if (!dsym_parse_name(out, info)) return false;
    if (info.in.peek() == 'M' || dsym_at_function_type(info)) {
      try_function_parameters(out, info, with_suffix_modifiers);
    }
  } while (dsym_symbol_name_p(info));
  return info.in.budget().ok();
}

std::optional<std::string> demangle_d(std::string_view name) {
  if (name == "_Dmain") return "D main";
  dsym_info info{.in = NameCursor{name}, .last_backref = name.size()};
  std::string text;
  const bool is_valid = dsym_parse_mangle(text, info) && info.in.at_end() && info.in.budget().ok();
  if (!is_valid || text.empty()) return std::nullopt;
  return text;
}

}  // namespace util
