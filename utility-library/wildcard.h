// Shell-style patterns: '*', '?' and bracket expressions, without named classes.

#pragma once

#include <string_view>

#include "utility-library/flag_set.h"

namespace util {

using wildcard_flags = FlagSet<struct wildcard_tag>;

inline constexpr wildcard_flags WILDCARD_PATH_NAME{1};          // only '/' matches '/'
inline constexpr wildcard_flags WILDCARD_NO_ESCAPE{2};          // '\' is an ordinary character
inline constexpr wildcard_flags WILDCARD_PERIOD{4};             // only '.' matches a leading '.'
inline constexpr wildcard_flags WILDCARD_LEADING_DIRECTORY{8};  // the match may end before a '/'
inline constexpr wildcard_flags WILDCARD_CASE_FOLD{16};

// True when the text matches.
bool wildcard_match(std::string_view pattern, std::string_view text, wildcard_flags flags = {});

}  // namespace util
