// Takes a symbol name apart into a prefix, the mangled name and a version, and demangles the
// middle.

#include "object-library/core/demangle.h"

#include <algorithm>

#include "object-library/core/target.h"
#include "utility-library/demangle/demangle.h"
#include "utility-library/strings.h"

namespace qiv {

std::optional<std::string> qiv_demangle(const qiv_file* file, std::string_view name,
                                        util::demangle_options options) {
  const bool has_leading_character = file != nullptr && file->target != nullptr &&
                                     name.starts_with(file->target->symbol_leading_char);
  if (has_leading_character) name.remove_prefix(1);

  const size_t start = std::min(name.find_first_not_of(".$"), name.size());
  const size_t end = std::min(name.find('@'), name.size());
  if (const auto text = util::demangle_symbol(name.substr(start, end - start), options)) {
    return util::string_concat({name.substr(0, start), *text, name.substr(end)});
  }
  if (has_leading_character) return std::string{name};
  return std::nullopt;
}

}  // namespace qiv
