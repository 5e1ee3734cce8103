// The directives that bring in another file: as source, or as plain bytes.

#pragma once

#include <string_view>

namespace kel {

// With any directory added, the current one is searched first.
void add_include_dir(std::string_view directory);

void s_include(int);
void s_incbin(int);

}  // namespace kel
