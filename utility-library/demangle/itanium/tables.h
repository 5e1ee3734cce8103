// The vocabulary of the Itanium C++ ABI: operators, built-in types and standard abbreviations.

#pragma once

#include <cstdint>
#include <string_view>

namespace util {

// Supplies constant tables that tie codes of the mangled C++ grammar to source text: one for
// operators, one for built-in types and one for the abbreviations behind "S". The rows hold string
// views over literals, so a reader can keep a pointer to a row, or a view from it, without owning
// anything. The code selects a row, and its other fields then decide how the text is spelled. The
// operator table has to stay in byte order, where upper case precedes lower case, as in "aN",
// "aS", "aa"; the other two are not sorted.
struct itanium_operator_info {
  std::string_view code;
  // A word that stands before its operand carries its own trailing space: "sizeof " and x give
  // sizeof x, not sizeofx.
  std::string_view name;  // as an expression spells it
  // From 0 to 3. A spelling can occur with two arities, as "-" does for "mi" with 2 and "ng" with
  // 1, so only the code identifies a row.
  int arity;
};

// Sorted by code, for a binary search.
inline constexpr itanium_operator_info itanium_operators[] = {
    {"aN", "&=", 2},
    {"aS", "=", 2},
    {"aa", "&&", 2},
    {"ad", "&", 1},
    {"an", "&", 2},
    {"at", "alignof ", 1},
    {"aw", "co_await ", 1},
    {"az", "alignof ", 1},
    {"cc", "const_cast", 2},
    {"cl", "()", 2},
    {"cm", ",", 2},
    {"co", "~", 1},
    {"dV", "/=", 2},
    {"dX", "[...]=", 3},
    {"da", "delete[] ", 1},
    {"dc", "dynamic_cast", 2},
    {"de", "*", 1},
    {"di", "=", 2},
    {"dl", "delete ", 1},
    {"ds", ".*", 2},
    {"dt", ".", 2},
    {"dv", "/", 2},
    {"dx", "]=", 2},
    {"eO", "^=", 2},
    {"eo", "^", 2},
    {"eq", "==", 2},
    {"fL", "...", 3},
    {"fR", "...", 3},
    {"fl", "...", 2},
    {"fr", "...", 2},
    {"ge", ">=", 2},
    {"gs", "::", 1},
    {"gt", ">", 2},
    {"ix", "[]", 2},
    {"lS", "<<=", 2},
    {"le", "<=", 2},
    {"li", "operator\"\" ", 1},
    {"ls", "<<", 2},
    {"lt", "<", 2},
    {"mI", "-=", 2},
    {"mL", "*=", 2},
    {"mi", "-", 2},
    {"ml", "*", 2},
    {"mm", "--", 1},
    {"na", "new[]", 3},
    {"ne", "!=", 2},
    {"ng", "-", 1},
    {"nt", "!", 1},
    {"nw", "new", 3},
    {"oR", "|=", 2},
    {"oo", "||", 2},
    {"or", "|", 2},
    {"pL", "+=", 2},
    {"pl", "+", 2},
    {"pm", "->*", 2},
    {"pp", "++", 1},
    {"ps", "+", 1},
    {"pt", "->", 2},
    {"qu", "?", 3},
    {"rM", "%=", 2},
    {"rS", ">>=", 2},
    {"rc", "reinterpret_cast", 2},
    {"rm", "%", 2},
    {"rs", ">>", 2},
    {"sP", "sizeof...", 1},
    {"sZ", "sizeof...", 1},
    {"sc", "static_cast", 2},
    {"ss", "<=>", 2},
    {"st", "sizeof ", 1},
    {"sz", "sizeof ", 1},
    {"tr", "throw", 0},
    {"tw", "throw ", 1},
};

// How a literal of a type is printed.
enum class itanium_literal_form : uint8_t {
  cast,      // (char)65
  integer,   // 65, with the type's suffix
  boolean,   // true
  // The brackets hold the hexadecimal digits of the value's representation, which are not
  // converted to decimal: 42820000 is 65 as an IEEE single.
  floating,  // (float)[42820000]
};

struct itanium_builtin_type_info {
  std::string_view code;
  std::string_view name;
  // Rows such as short and __int128 rely on this default. A bare 65 would read as an int, so the
  // cast has to show the type.
  itanium_literal_form literal_form = itanium_literal_form::cast;
  // Follows the digits in the integer form, so that 65 of type "m" becomes 65ul, while int needs
  // no suffix.
  std::string_view literal_suffix;
  // Falls back to the C++ name, which works because `name` is declared earlier and so is already
  // initialized. "x" overrides it, since a long long is Java's long.
  std::string_view java_name = name;
};

// No code here is the beginning of another, so a search from the front finds the right row
// whatever the order.
inline constexpr itanium_builtin_type_info itanium_builtin_types[] = {
    {"a", "signed char"},
    {"b", "bool", itanium_literal_form::boolean, "", "boolean"},
    {"c", "char", itanium_literal_form::cast, "", "byte"},
    {"d", "double", itanium_literal_form::floating},
    {"e", "long double", itanium_literal_form::floating},
    {"f", "float", itanium_literal_form::floating},
    {"g", "__float128", itanium_literal_form::floating},
    {"h", "unsigned char"},
    {"i", "int", itanium_literal_form::integer},
    {"j", "unsigned int", itanium_literal_form::integer, "u", "unsigned"},
    {"l", "long", itanium_literal_form::integer, "l"},
    {"m", "unsigned long", itanium_literal_form::integer, "ul"},
    {"n", "__int128"},
    {"o", "unsigned __int128"},
    {"s", "short"},
    {"t", "unsigned short"},
    {"v", "void"},
    {"w", "wchar_t", itanium_literal_form::cast, "", "char"},
    {"x", "long long", itanium_literal_form::integer, "ll", "long"},
    {"y", "unsigned long long", itanium_literal_form::integer, "ull"},
    {"z", "..."},
    {"Df", "decimal32"},
    {"Dd", "decimal64"},
    {"De", "decimal128"},
    {"Dh", "half", itanium_literal_form::floating},
    {"Du", "char8_t"},
    {"Ds", "char16_t"},
    {"Di", "char32_t"},
    {"Dn", "decltype(nullptr)"},
};

struct itanium_standard_sub_info {
  std::string_view code;  // after the "S"
  std::string_view simple_expansion;
  std::string_view full_expansion;
  // Needed because an alias does not name a constructor: that of std::string is called
  // basic_string.
  std::string_view last_name;  // what its constructor is called
};

inline constexpr itanium_standard_sub_info itanium_standard_subs[] = {
    {"t", "std", "std", ""},
    {"a", "std::allocator", "std::allocator", "allocator"},
    {"b", "std::basic_string", "std::basic_string", "basic_string"},
    {"s", "std::string", "std::basic_string<char, std::char_traits<char>, std::allocator<char> >",
     "basic_string"},
    {"i", "std::istream", "std::basic_istream<char, std::char_traits<char> >", "basic_istream"},
    {"o", "std::ostream", "std::basic_ostream<char, std::char_traits<char> >", "basic_ostream"},
    {"d", "std::iostream", "std::basic_iostream<char, std::char_traits<char> >", "basic_iostream"},
};

}  // namespace util
