// What every demangler is given: the option word and, in the callback forms, where the text goes.

#pragma once

#include <string_view>

#include "utility-library/flag_set.h"
#include "utility-library/function_ref.h"

namespace util {

using demangle_options = FlagSet<struct demangle_option_tag>;

// Shows parameter lists, return types and clone suffixes, and refuses trailing text.
inline constexpr demangle_options DEMANGLE_PARAMS{0x1};
// Spells out C++'s standard abbreviations, and shows Rust's hashes and constant types.
inline constexpr demangle_options DEMANGLE_VERBOSE{0x8};
// Accepts a C++ type on its own.
inline constexpr demangle_options DEMANGLE_TYPES{0x10};
// The outermost return type follows the parameters, or is left out.
inline constexpr demangle_options DEMANGLE_RET_POSTFIX{0x20};
inline constexpr demangle_options DEMANGLE_RET_DROP{0x40};
// Accepts C++ names of more than 1,024 bytes. Without it such a name is refused like one that is
// not mangled, as a guard against names made to exhaust memory. Ordinary programs reach the limit:
// deep templates do, such as those of Boost, where a single use of a bimap makes 17 such names. A
// tool that shows the names of real C++ code wants this option.
inline constexpr demangle_options DEMANGLE_NO_DEPTH_LIMIT{0x40000};

inline constexpr demangle_options DEMANGLE_JAVA{0x4};
inline constexpr demangle_options DEMANGLE_AUTO{0x100};
inline constexpr demangle_options DEMANGLE_ITANIUM{0x4000};
inline constexpr demangle_options DEMANGLE_ADA{0x8000};
inline constexpr demangle_options DEMANGLE_D{0x10000};
inline constexpr demangle_options DEMANGLE_RUST{0x20000};
inline constexpr demangle_options DEMANGLE_STYLE_MASK =
    DEMANGLE_JAVA | DEMANGLE_AUTO | DEMANGLE_ITANIUM | DEMANGLE_ADA | DEMANGLE_D | DEMANGLE_RUST;

// Receives the text piece by piece, in order. A name may still be refused after some have come.
using DemangleCallback = FunctionRef<void(std::string_view)>;

}  // namespace util
