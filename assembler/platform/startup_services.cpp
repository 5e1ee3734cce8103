// Options from the environment come first, so that the command line can override them.

#include "assembler/platform/startup_services.h"

#include <cstdlib>
#include <string_view>

namespace kel::platform {

void insert_environment_options(util::ArgumentVector& arguments, const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr) return;

  constexpr std::string_view blanks = " \t";
  const std::string_view text = value;
  auto place = arguments.begin();
  size_t start = text.find_first_not_of(blanks);
  while (start != std::string_view::npos) {
    const size_t end = text.find_first_of(blanks, start);
    place = arguments.emplace(place + 1, text.substr(start, end - start));
    start = text.find_first_not_of(blanks, end);
  }
}

}  // namespace kel::platform
