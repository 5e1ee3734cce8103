// Demangles symbol names as they stand in object files, where the format and the linker have put
// things of their own around what the compiler mangled.

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "object-library/core/file.h"
#include "utility-library/demangle/options.h"

namespace qiv {

// The leading character of the file's target is dropped. Leading dots and dollars, and a suffix
// from the first "@" on, are kept around the demangled name. A name that is not mangled gives
// nothing, or the rest of it when a leading character was dropped. `file` may be null.
std::optional<std::string> qiv_demangle(const qiv_file* file, std::string_view name,
                                        util::demangle_options options);

}  // namespace qiv
