// What the LLVM tools make of the debug information in an object or an image.

#pragma once

#include <sstream>
#include <string>

#include "tests/support/assemble.h"

namespace tests {

inline std::string dwarfdump(const std::string& file, Command options) {
  const Scratch scratch;
  options.insert(options.begin(), {"llvm-dwarfdump", scratch.write("dumped", file)});
  return run_tool(options);
}

struct LineRow {
  uint64_t address = 0;
  uint32_t line = 0;
  uint32_t column = 0;
  uint32_t file = 0;
  uint32_t isa = 0;
  uint32_t discriminator = 0;
  std::string flags;  // such as " is_stmt prologue_end"

  bool ends_sequence() const { return flags.ends_with("end_sequence"); }
};

inline std::vector<LineRow> line_rows(const std::string& file) {
  std::vector<LineRow> rows;
  for (const std::string& text : split_lines(dwarfdump(file, {"--debug-line"}))) {
    if (!text.starts_with("0x")) continue;
    std::istringstream in{text};
    LineRow& row = rows.emplace_back();
    in >> std::hex >> row.address >> std::dec >> row.line >> row.column >> row.file >> row.isa >>
        row.discriminator;
    for (std::string flag; in >> flag;) row.flags += " " + flag;
  }
  return rows;
}

// "address file:line" for each row, with the address in decimal, and "address end" at the end of a
// sequence.
inline Lines short_rows(const std::string& file) {
  Lines rows;
  for (const LineRow& row : line_rows(file)) {
    const std::string place = std::to_string(row.file) + ":" + std::to_string(row.line);
    rows.push_back(std::to_string(row.address) + " " + (row.ends_sequence() ? "end" : place));
  }
  return rows;
}

// A source that must be refused, or warned about.
struct Complaint {
  std::string source;
  std::string message;
};

}  // namespace tests
