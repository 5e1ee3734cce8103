// An outside reader's view of a COFF object or an image, and ways to damage one.

#pragma once

#include <map>

#include "tests/support/objects.h"

namespace tests {

// The "Key: value" lines of one record of llvm-readobj, with those of the records inside it.
struct Fields : std::map<std::string, std::string> {
  // The number in parentheses, or else the whole value.
  uint32_t number(const std::string& key) const;
  // The value up to any parenthesis.
  std::string text(const std::string& key) const;
};

struct OutsideView {
  Fields header;
  std::vector<Fields> sections;
  std::vector<Fields> symbols;
  Lines relocs;  // ".text+1 REL32 _exit"

  const Fields& symbol(std::string_view name) const;
  Lines symbol_names() const;
};

// Fails the test when llvm-readobj has anything to complain of.
OutsideView view_from_outside(std::string_view object);

uint32_t peek(std::string_view bytes, size_t offset, size_t size = 4);
std::string poked(std::string bytes, size_t offset, size_t size, uint32_t value);

}  // namespace tests
