// How the assembler names itself.

#pragma once

#include <string_view>

namespace kel {

inline constexpr std::string_view assembler_version = "1.0.0";

// The same as a number: major * 10000 + minor * 100 + patch level.
inline constexpr int assembler_version_number = 10000;

inline constexpr std::string_view target_triple = "i386-pc-os2-pe";

}  // namespace kel
