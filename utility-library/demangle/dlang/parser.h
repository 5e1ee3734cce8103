// The recursive-descent parser of D symbols. Each routine reads at the cursor, appends to a text
// and says whether it succeeded. Some things are mangled in another order than they are written,
// and these are collected in texts of their own.

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "utility-library/demangle/name_cursor.h"
#include "utility-library/strings.h"

namespace util {

struct dsym_info {
  NameCursor in;
  // The type back reference that is being expanded. Any within it must lie before it, which keeps
  // them from going round in circles.
  size_t last_backref;

  // False when the budget is gone.
  bool append(std::string& out, StringPieces pieces) {
    for (const std::string_view piece : pieces) {
      if (!in.budget().spend(piece.size())) return false;
      out += piece;
    }
    return true;
  }
};

// names.cpp

// A decimal number, which cannot be the end of a symbol.
std::optional<uint32_t> dsym_number(dsym_info& info);
// Reads a "Q" and its distance, and returns the position that they refer to.
std::optional<size_t> dsym_backref(dsym_info& info);
bool dsym_parse_qualified(std::string& out, dsym_info& info, bool with_suffix_modifiers);

// types.cpp

bool dsym_at_function_type(const dsym_info& info);
bool dsym_parse_type(std::string& out, dsym_info& info);
bool dsym_type_modifiers(std::string& out, dsym_info& info);

struct dsym_signature {
  std::string_view convention;
  std::string attributes;
  std::string parameters;  // in their parentheses
};

// A function type up to its return type.
bool dsym_function_type_noreturn(dsym_signature& signature, dsym_info& info);

// values.cpp

// How a value is written depends on its type: the first letter of its code, and its name.
bool dsym_value(std::string& out, dsym_info& info, std::string_view type_name, char type_letter);

// Reads a count and that many elements, which it separates by commas.
template <typename ParseElement>
bool dsym_counted_list(std::string& out, dsym_info& info, ParseElement parse_element) {
  const std::optional<uint32_t> count = dsym_number(info);
  if (!count) return false;
  for (uint32_t index = 0; index < *count; ++index) {
    if (!info.append(out, {index != 0 ? ", " : ""}) || !parse_element()) return false;
  }
  return true;
}

}  // namespace util
