// Demangles Rust symbols: those of the legacy scheme, which look like nested C++ names and end in a
// hash, and those of the v0 scheme, which begin with "_R". Of the options, only `DEMANGLE_VERBOSE`
// counts.

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "utility-library/demangle/options.h"

namespace util {

std::optional<std::string> demangle_rust(std::string_view name, demangle_options options);
bool demangle_rust_callback(std::string_view name, demangle_options options,
                            DemangleCallback callback);

}  // namespace util
