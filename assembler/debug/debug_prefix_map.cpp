// Prefixes are compared as file names: letter case and the kind of slash do not matter.

#include "assembler/debug/debug_prefix_map.h"

#include <vector>

#include "assembler/messages/messages.h"
#include "utility-library/file_names.h"
#include "utility-library/strings.h"

namespace kel {
namespace {

// Keeps pairs of prefixes and rewrites a name by the first pair whose old prefix it starts with.
// New pairs go to the front, so the order of the search alone lets later ones win. One pair at
// most is applied, and a name that matches none comes back unchanged.
struct prefix_map_entry {
  std::string old_prefix;
  std::string new_prefix;
};

constinit std::vector<prefix_map_entry> prefix_map;  // newest first

}  // namespace

void debug_prefix_map_add(std::string_view argument) {
  // The first equals sign divides the argument, so only the new prefix can contain one: "a=b=c"
  // maps "a" to "b=c".
  const size_t equals = argument.find('=');
  if (equals == std::string_view::npos) {
    kel_fatal("invalid argument '%s' to -fdebug-prefix-map", argument);
  }
  prefix_map.insert(prefix_map.begin(), {std::string{argument.substr(0, equals)},
                                         std::string{argument.substr(equals + 1)}});
}

std::string debug_prefix_map_apply(std::string_view name) {
  for (const prefix_map_entry& entry : prefix_map) {
    const size_t length = entry.old_prefix.size();
    if (util::file_name_equal(name.substr(0, length), entry.old_prefix)) {
      return util::string_concat({entry.new_prefix, name.substr(length)});
    }
  }
  return std::string{name};
}

}  // namespace kel
