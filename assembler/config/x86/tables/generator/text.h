// The little that the generator needs for cutting up lines, and its one way of failing.

#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace kel::x86::generator {

// Reports a mistake at `place` ("file:line") and ends the program.
[[noreturn]] void fail(std::string_view place, std::string_view problem, std::string_view subject);

// The pieces between the separators, without blanks around them. Empty ones are left out.
std::vector<std::string> split(std::string_view text, std::string_view separator);

// Each removes `part` from `text` and tells whether it was there.
bool remove_prefix(std::string& text, std::string_view part);
bool remove_anywhere(std::string& text, std::string_view part);

bool contains(const auto& range, const auto& value) {
  return std::find(std::begin(range), std::end(range), value) != std::end(range);
}

}  // namespace kel::x86::generator
