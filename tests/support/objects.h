// Object files for tests: made through the library from a short description, and described in
// lines of text when they are read back.

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "object-library/core/open_close.h"
#include "object-library/core/target.h"
#include "tests/support/scratch.h"

namespace tests {

inline constexpr qiv::qiv_section_flags data_flags = qiv::QIV_SECTION_ALLOC |
                                                     qiv::QIV_SECTION_LOAD | qiv::QIV_SECTION_DATA |
                                                     qiv::QIV_SECTION_HAS_CONTENTS;
inline constexpr qiv::qiv_section_flags code_flags =
    data_flags.without(qiv::QIV_SECTION_DATA) | qiv::QIV_SECTION_CODE | qiv::QIV_SECTION_READONLY;
inline constexpr qiv::qiv_section_flags bss_flags = qiv::QIV_SECTION_ALLOC;

struct RelocSpec {
  uint32_t address = 0;
  qiv::qiv_reloc_code code = qiv::QIV_RELOC_32;
  std::string symbol;  // or, when no symbol has the name, a section
  uint32_t addend = 0;
};

struct SectionSpec {
  std::string name;
  qiv::qiv_section_flags flags = data_flags;
  std::string contents;  // of a section without contents, only their size counts
  std::vector<RelocSpec> relocs;
  uint32_t address = 0;
  std::optional<uint32_t> alignment_power;
};

struct SymbolSpec {
  std::string name;
  std::string section;  // or "*UND*", "*ABS*", "*COM*"
  uint32_t value = 0;
  // With `QIV_SYMBOL_SECTION`, it is the section's own symbol.
  qiv::qiv_symbol_flags flags = qiv::QIV_SYMBOL_GLOBAL;
};

struct ObjectSpec {
  std::vector<SectionSpec> sections;
  std::vector<SymbolSpec> symbols;
};

const qiv::qiv_target& target_named(std::string_view name);

// An i386 output with the sections, symbols and relocations of a description. No contents are
// written yet, so a test can still change anything.
class ObjectBuilder {
 public:
  explicit ObjectBuilder(ObjectSpec spec = {},
                         const qiv::qiv_target& target = target_named("pe-i386"));

  qiv::qiv_file& file() const { return *file_; }
  qiv::qiv_section& section(std::string_view name) const;
  qiv::qiv_symbol& symbol(std::string_view name) const;

  // Writes the contents and closes the file. Nothing when the library fails.
  std::optional<std::string> finish();

 private:
  void add_symbols();
  void add_relocs();

  ObjectSpec spec_;
  Scratch scratch_;
  std::vector<qiv::qiv_section*> sections_;
  std::vector<qiv::qiv_symbol*> symbols_;
  qiv::OwnedFile file_;
};

// The bytes of the file. Fails the test when the library does.
std::string build_object(ObjectSpec spec, const qiv::qiv_target& target = target_named("pe-i386"));

// An input called "test.o" with these bytes, not yet recognised. Without a target, any will do.
qiv::OwnedFile open_bytes(std::string bytes, const qiv::qiv_target* target = nullptr);

// The same, recognised as an object. Throws, and so fails the test, when it is none.
qiv::OwnedFile open_object(std::string bytes, const qiv::qiv_target* target = nullptr);

// Copies an object through the library to a file of another target, as a copying tool would.
std::string copy_object(qiv::qiv_file& input, const qiv::qiv_target& target);

qiv::qiv_section& section_named(qiv::qiv_file& file, std::string_view name);
std::string section_contents(qiv::qiv_file& file, std::string_view name);

using Lines = std::vector<std::string>;

// Numbers are hexadecimal. ".text 10": the name and the size.
Lines describe_sections(qiv::qiv_file& file);

// "T _main .text+4": the class letter of a listing, the name, the section and the value.
Lines describe_symbols(qiv::qiv_file& file);

// ".text+1 DISP32 _exit": the place, the kind and the symbol.
Lines describe_relocs(qiv::qiv_file& file);

// Collects what the library reports while it lives. A failed assertion is the line "assertion".
class LibraryReports {
 public:
  LibraryReports();
  ~LibraryReports();
  LibraryReports(const LibraryReports&) = delete;
  LibraryReports& operator=(const LibraryReports&) = delete;

  // The reports since the last call. An `ObjectBuilder`'s file is called "test.o" in them.
  Lines take();

 private:
  qiv::qiv_report_handler old_error_handler_;
  qiv::qiv_report_handler old_assert_handler_;
};

}  // namespace tests
