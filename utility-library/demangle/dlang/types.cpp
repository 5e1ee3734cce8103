// The types in D symbols.

#include "utility-library/characters.h"
#include "utility-library/demangle/dlang/parser.h"
#include "utility-library/scoped_value.h"

namespace util {
namespace {

// Turns the mangled code of a D type into D source text, reading at the shared cursor and
// appending to the caller's text. dsym_parse_type chooses a routine by the next letters, and those
// routines call it again for the types inside, so "AAi" becomes "int[][]". Where the mangled order
// differs from the written one, as with return types and keys, a piece goes to a local text first
// and is joined on later. A false result is passed up and may leave partial text behind.
constexpr mangled_spelling basic_types[] = {
    {"a", "char"},    {"b", "bool"},   {"c", "creal"},   {"d", "double"}, {"e", "real"},
    {"f", "float"},   {"g", "byte"},   {"h", "ubyte"},   {"i", "int"},    {"j", "ireal"},
    {"k", "uint"},    {"l", "long"},   {"m", "ulong"},   {"n", "none"},   {"o", "ifloat"},
    {"p", "idouble"}, {"q", "cfloat"}, {"r", "cdouble"}, {"s", "short"},  {"t", "ushort"},
    {"u", "wchar"},   {"v", "void"},   {"w", "dchar"},   {"zi", "cent"},  {"zk", "ucent"},
};

// The parenthesis opened here is closed by dsym_parse_type after the type inside: "xi" gives
// "const(int)".
constexpr mangled_spelling type_constructors[] = {
    {"x", "const("}, {"y", "immutable("}, {"O", "shared("}, {"Ng", "inout("}, {"Nh", "__vector("}};

constexpr mangled_spelling calling_conventions[] = {
    {"F", ""},
    {"U", "extern(C) "},
    {"W", "extern(Windows) "},
    {"V", "extern(Pascal) "},
    {"R", "extern(C++) "},
    {"Y", "extern(Objective-C) "},
};

// "Ng", "Nh" and "Nk" are not among these because they can begin the first parameter, which
// follows directly: "FNaNgiZv" is a pure function that takes an inout(int).
constexpr mangled_spelling function_attributes[] = {
    {"Na", "pure "},     {"Nb", "nothrow "}, {"Nc", "ref "},   {"Nd", "@property "},
    {"Ne", "@trusted "}, {"Nf", "@safe "},   {"Ni", "@nogc "}, {"Nj", "return "},
    {"Nl", "scope "},    {"Nm", "@live "},
};

// "IK" needs a row of its own: after a lone "I", the "K" would go to dsym_parse_type, which
// rejects it.
constexpr mangled_spelling storage_classes[] = {
    {"IK", "in ref "}, {"I", "in "}, {"J", "out "}, {"K", "ref "}, {"L", "lazy "}};

constexpr mangled_spelling leading_modifiers[] = {{"O", " shared"}, {"Ng", " inout"}};
constexpr mangled_spelling final_modifiers[] = {{"x", " const"}, {"y", " immutable"}};

// Whether one of the table's codes was there.
template <size_t count>
bool translate_code(std::string& out, dsym_info& info, const mangled_spelling (&table)[count]) {
  const mangled_spelling* row = accept_code(info.in, table);
  return row != nullptr && info.append(out, {row->text});
}

// The codes come in a fixed order, each of them optional, and the type is last: "MKAi" gives
// "scope ref int[]".
bool parse_parameter(std::string& out, dsym_info& info) {
  if (info.in.accept('M')) info.append(out, {"scope "});
  if (info.in.accept("Nk")) info.append(out, {"return "});
  translate_code(out, info, storage_classes);
  return dsym_parse_type(out, info);
}

// "X" ends them as in "int[] a...", and "Y" as in "int a, ...".
bool parse_parameters(std::string& out, dsym_info& info) {
  NameCursor& in = info.in;
  for (bool is_first = true; !in.at_end() && !in.accept('Z'); is_first = false) {
    // Tested before the comma is written, since "X" belongs to the parameter before it and "Y"
    // stands apart.
    if (in.accept('X')) return info.append(out, {"..."});
    if (!is_first) info.append(out, {", "});
    if (in.accept('Y')) return info.append(out, {"..."});
    if (!parse_parameter(out, info)) return false;
  }
  return true;
}

// The return type is mangled last but written ahead of the parameters, so the parts are gathered
// first. "FNaiZv" gives "void(int) pure ", and the final space is for the "function" or "delegate"
// that follows.
bool dsym_function_type(std::string& out, dsym_info& info) {
  dsym_signature signature;
  std::string return_type;
  return dsym_function_type_noreturn(signature, info) && dsym_parse_type(return_type, info) &&
         info.append(out, {signature.convention, return_type, signature.parameters, " ",
                           signature.attributes});
}

bool parse_type_backref(std::string& out, dsym_info& info,
                        bool (*parse_target)(std::string&, dsym_info&)) {
  // While a "Q" at position 20 is being expanded, one met at 20 or beyond is refused, so the
  // positions keep falling and the expansion must end.
  if (info.in.position() >= info.last_backref) return false;
  const ScopedValue expanding{info.last_backref, info.in.position()};
  const std::optional<size_t> target = dsym_backref(info);
  if (!target) return false;
  const size_t resume = info.in.position();
  info.in.seek(*target);
  const bool parsed = parse_target(out, info);
  // Parsing goes on just after the reference, not after its target.
  info.in.seek(resume);
  return parsed;
}

// The modifiers are mangled ahead of the function type but written at the end: "DxFiZv" gives
// "void(int) delegate const".
bool parse_delegate(std::string& out, dsym_info& info) {
  std::string modifiers;
  if (!dsym_type_modifiers(modifiers, info)) return false;
  // A reference here leads to a bare function type. Reading it with dsym_parse_type would add the
  // word "function".
  const bool parsed = info.in.peek() == 'Q' ? parse_type_backref(out, info, dsym_function_type)
                                            : dsym_function_type(out, info);
  return parsed && info.append(out, {"delegate", modifiers});
}

// The inner type is written first, so "G2G3i" gives "int[3][2]".
bool parse_static_array(std::string& out, dsym_info& info) {
  const std::string_view length = info.in.take_while(is_digit);
  return dsym_parse_type(out, info) && info.append(out, {"[", length, "]"});
}

// The key is mangled first and written last: "HiAa" gives "char[][int]".
bool parse_associative_array(std::string& out, dsym_info& info) {
  std::string key;
  return dsym_parse_type(key, info) && dsym_parse_type(out, info) &&
         info.append(out, {"[", key, "]"});
}

// "function" says that it is a pointer.
bool parse_pointer(std::string& out, dsym_info& info) {
  // Asked before the type is parsed, because parsing moves the cursor past the convention letter.
  const bool is_function = dsym_at_function_type(info);
  return dsym_parse_type(out, info) && (is_function || info.append(out, {"*"}));
}

bool parse_tuple(std::string& out, dsym_info& info) {
  return info.append(out, {"Tuple!("}) &&
         dsym_counted_list(out, info, [&] { return dsym_parse_type(out, info); }) &&
         info.append(out, {")"});
}

}  // namespace

// Looks without consuming, so the convention is still there for dsym_function_type_noreturn to
// read.
bool dsym_at_function_type(const dsym_info& info) {
  for (const mangled_spelling& convention : calling_conventions) {
    if (info.in.looking_at(convention.code)) return true;
  }
  return false;
}

// On success the cursor stands at the return type, which is left to the caller.
bool dsym_function_type_noreturn(dsym_signature& signature, dsym_info& info) {
  const mangled_spelling* convention = accept_code(info.in, calling_conventions);
  if (convention == nullptr) return false;
  signature.convention = convention->text;
  while (translate_code(signature.attributes, info, function_attributes)) continue;
  return info.append(signature.parameters, {"("}) && parse_parameters(signature.parameters, info) &&
         info.append(signature.parameters, {")"});
}

bool dsym_type_modifiers(std::string& out, dsym_info& info) {
  while (translate_code(out, info, leading_modifiers)) continue;
  // Having no modifier is a success, but an "N" still waiting here begins a code that the loop did
  // not accept.
  return translate_code(out, info, final_modifiers) || info.in.peek() != 'N';
}

bool dsym_parse_type(std::string& out, dsym_info& info) {
  // Nested types come back through here, so a long run of "A" or "P" ends when a level is refused.
  const NestingLevel level{info.in.budget()};
  if (!level.ok()) return false;
  if (info.in.peek() == 'Q') return parse_type_backref(out, info, dsym_parse_type);
  // Must come before the lower-case test: "x" and "y" are lower case but have no row among the
  // basic types.
  if (translate_code(out, info, type_constructors)) {
    return dsym_parse_type(out, info) && info.append(out, {")"});
  }
  if (is_lower(info.in.peek())) return translate_code(out, info, basic_types);
  if (dsym_at_function_type(info)) {
    return dsym_function_type(out, info) && info.append(out, {"function"});
  }
  switch (info.in.next()) {
    case 'A': return dsym_parse_type(out, info) && info.append(out, {"[]"});
    case 'G': return parse_static_array(out, info);
    case 'H': return parse_associative_array(out, info);
    case 'P': return parse_pointer(out, info);
    case 'D': return parse_delegate(out, info);
    case 'B': return parse_tuple(out, info);
    case 'C':  // class
    case 'S':  // struct
    case 'E':  // enum
    case 'T':  // typedef
      return dsym_parse_qualified(out, info, false);
    default: return false;
  }
}

}  // namespace util
