// "--debug-prefix-map": rewrites the directories that go into debugging information, so that
// objects built in different places are identical.

#pragma once

#include <string>
#include <string_view>

namespace kel {

// Takes "OLD=NEW". Of two prefixes that match a name, the one added later wins.
void debug_prefix_map_add(std::string_view argument);

std::string debug_prefix_map_apply(std::string_view name);

}  // namespace kel
