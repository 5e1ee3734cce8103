// The directives that declare where the source came from, and those that bring in other files.

#pragma once

#include <string_view>

namespace kel {

// The argument of `s_file` and `s_linefile` in the forms that preprocessors write.
inline constexpr int from_preprocessor = 1;

void s_file(int form);
void s_linefile(int form);

void add_include_dir(std::string_view directory);

void s_include(int);
void s_incbin(int);

}  // namespace kel
