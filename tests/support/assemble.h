// Runs `kel` on a source text and takes the object apart, into forms short enough for a table of
// cases. An internal error or a sanitizer's report fails the test by itself.

#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/hex.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace tests {

using Lines = std::vector<std::string>;

struct ObjectSection {
  std::string name;
  std::string bytes;  // empty for a section without contents
  uint32_t size = 0;
  uint32_t alignment_power = 0;
  uint32_t characteristics = 0;  // the word of the section header

  // "offset type symbol" with the offset in hex, such as "1c DISP32 _puts", in the file's order.
  Lines relocations;

  // The size before padding, which the section's symbol records; `size` if there is none.
  uint32_t length = 0;
};

struct ObjectSymbol {
  std::string name;     // for a file symbol, the file's name
  std::string section;  // a name, or "*ABS*", "*UND*", "*COM*" or "*DEBUG*"
  uint32_t value = 0;
  uint32_t storage_class = 0;
  uint32_t type = 0;
  uint32_t index = 0;     // in the symbol table, where auxiliary entries count too
  std::string auxiliary;  // their bytes
};

struct Object {
  std::vector<ObjectSection> sections;
  std::vector<ObjectSymbol> symbols;

  // Null when there is none of that name.
  const ObjectSection* find_section(std::string_view name) const;
  const ObjectSymbol* find_symbol(std::string_view name) const;

  // Fails the test, and gives an empty record, when there is none.
  const ObjectSection& section(std::string_view name) const;

  // What the source put into a section, without the padding behind it. Empty if it is missing.
  std::string bytes(std::string_view name = ".text") const;
  std::string hex(std::string_view name = ".text") const { return to_hex(bytes(name)); }

  Lines relocations(std::string_view name = ".text") const { return section(name).relocations; }

  // "section+value class" with the value in hex, such as ".text+1c external", or "none". The
  // classes with a name are external, static, label, weak and file; others are numbers.
  std::string symbol(std::string_view name) const;

  // The names in the table's order, without file symbols and section symbols.
  Lines symbol_names() const;
};

// Fails the test if the bytes are not an i386 COFF object.
Object read_object(const std::string& file);

struct Assembly : Object {
  int status = 0;
  std::string out;
  std::string err;
  bool has_object = false;
  std::string file;  // the object's bytes

  // Standard error without its heading and without positions, such as "Error: bad expression". The
  // lines are joined by newlines, with none at the end.
  std::string messages() const;
};

std::string kel_path();

// Runs `kel` in the directory with exactly these arguments, and reads `output` if it exists then.
Assembly run_kel(const Scratch& scratch, const Command& arguments,
                 const std::string& output = "a.out", const RunOptions& options = {});

// Assembles the source as "test.s" into "test.o". A missing last newline is added.
Assembly assemble(const Scratch& scratch, std::string_view source, const Command& options = {});

// The same in a directory of its own, beside `files` (name and contents).
Assembly assemble(std::string_view source, const Command& options = {},
                  const std::map<std::string, std::string>& files = {});

// The same, and fails the test on any message or a failure status.
Assembly assemble_cleanly(std::string_view source, const Command& options = {},
                          const std::map<std::string, std::string>& files = {});

struct SourceCase {
  std::string source;
  std::string hex;         // of ".text"; after errors empty, or what "-Z" keeps
  std::string messages{};  // as `Assembly::messages` gives them
};

// Checks bytes, messages and status of each case.
void expect_source_cases(const std::vector<SourceCase>& cases, const Command& options = {},
                         const std::map<std::string, std::string>& files = {});

}  // namespace tests
