// Reads the table files, and turns each line that stands for a family into one line for each
// member.

#pragma once

#include <map>
#include <string>
#include <vector>

namespace kel::x86::generator {

// One mnemonic in one encoding, still as text. A column that was left out is empty.
struct table_line {
  std::string place;
  std::string mnemonic;
  std::string encoding;
  std::string operands;
  std::string features;
  std::string attributes;
};

struct family {
  std::vector<std::string> fields;                // the first is the name of the family
  std::vector<std::vector<std::string>> members;  // a value for each field
};

struct table_file {
  std::map<std::string, family> families;
  std::vector<table_line> lines;
};

// The file may use the `known` families beside its own.
table_file read_table_file(const std::string& path, const std::map<std::string, family>& known);

}  // namespace kel::x86::generator
