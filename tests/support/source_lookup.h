// Asks the library where in the source an address lies, and gives the answer as text.

#pragma once

#include "tests/support/objects.h"

namespace tests {

class SourceLookup {
 public:
  explicit SourceLookup(qiv::OwnedFile file);
  explicit SourceLookup(std::string object) : SourceLookup(open_object(std::move(object))) {}

  qiv::qiv_file& file() const { return *file_; }
  qiv::qiv_symbol_table symbols() { return symbols_; }

  // "function file:line", and " < function file:line" for each caller that it was inlined into. A
  // missing name is "??", and no answer at all is "none".
  std::string at(uint32_t offset, std::string_view section = ".text");

 private:
  qiv::OwnedFile file_;
  std::vector<qiv::qiv_symbol*> symbols_;
};

std::string describe_position(const std::optional<qiv::qiv_source_position>& position);

}  // namespace tests
