// Tables of mangled names with the texts that they stand for.

#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "utility-library/demangle/demangle.h"

namespace tests {

inline constexpr std::string_view refused = "(refused)";

struct NameCase {
  std::string name;
  std::string_view text;
};

inline std::string demangled(std::string_view name, util::demangle_options options) {
  // In a block of its own size, where the sanitizers see a read past its end.
  const std::vector<char> copy(name.begin(), name.end());
  return util::demangle_symbol({copy.data(), copy.size()}, options).value_or(std::string{refused});
}

// Each name is also cut off at every length. That may leave a valid name, but must do no harm.
inline void expect_texts(util::demangle_options options, std::initializer_list<NameCase> cases) {
  for (const auto& [name, text] : cases) {
    EXPECT_EQ(demangled(name, options), text) << name;
    for (size_t length = 0; length < name.size(); ++length)
      demangled(name.substr(0, length), options);
  }
}

inline std::string repeated(std::string_view text, size_t count) {
  std::string result;
  while (count-- > 0) result += text;
  return result;
}

}  // namespace tests
