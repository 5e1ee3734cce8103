// Decodes the link name of an Ada subprogram or object.

#pragma once

#include <string>
#include <string_view>

namespace util {

// A name that is not in this encoding comes back in angle brackets.
std::string demangle_ada(std::string_view name);

}  // namespace util
