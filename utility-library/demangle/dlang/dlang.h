// Demangles the symbols of the D language: the qualified name, with template arguments and the
// parameters of functions. The type of a variable and the return type of a function are not shown.

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace util {

std::optional<std::string> demangle_d(std::string_view name);

}  // namespace util
