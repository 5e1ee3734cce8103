// The names of the stab types, for listings of symbols.

#pragma once

#include <optional>
#include <string_view>

namespace qiv {

// "SO", "SLINE" and so on; nothing for a code that has no name.
std::optional<std::string_view> stab_type_name(int code);

}  // namespace qiv
