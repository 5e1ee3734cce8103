// The DWARF sections of one file, each read on first use: expanded, and relocated if the file is an
// object. In an object every section starts at address 0, so for the sake of the relocations each
// is given an address of its own, and queries are translated to match.

#pragma once

#include <array>
#include <unordered_map>

#include "object-library/core/file.h"
#include "utility-library/byte_reader.h"

namespace qiv::dwarf {

// Reports damage, and fails with `bad_value`.
template <typename... Arguments>
Failure corrupt(util::Format<Arguments...> format, const Arguments&... arguments) {
  _qiv_error_handler(format, arguments...);
  return fail(qiv_error::bad_value);
}

// The addresses that a file's sections have in the eyes of the reader.
class SectionPlacement {
 public:
  explicit SectionPlacement(const qiv_file& file);

  qiv_vma address_of(const qiv_section& section) const;

  // False when sections have come or gone, or a link has moved this one, since they were placed.
  bool still_holds(const qiv_file& file, const qiv_section& section) const;

  // Moves the sections there, by way of their output offsets.
  void apply(const qiv_file& file) const;

 private:
  struct Place {
    qiv_vma natural;
    qiv_vma given;
  };

  std::unordered_map<const qiv_section*, Place> places_;
};

enum class section_id { info, abbrev, line, str, line_str, ranges, rnglists, count };

bool has_debug_info(qiv_file& file);

class DebugSections {
 public:
  explicit DebugSections(qiv_file& file) : file_(file), placement_(file) {}

  qiv_file& file() const { return file_; }
  void use_symbols(qiv_symbol_table symbols) { symbols_ = symbols; }

  // A reader of the whole section that stands at `offset`.
  std::optional<util::ByteReader> read_section(section_id id, uint64_t offset);

  // Entries may share lists and tables, so a small file could describe endless work. Every step is
  // paid for from an allowance that is generous for honest data; false when it has run out.
  bool spend(uint64_t steps);

 private:
  struct Contents {
    bool tried = false;
    std::optional<qiv_buffer> bytes;
  };

  std::optional<qiv_buffer> load(qiv_section& section);
  std::optional<qiv_buffer> load_named(section_id id);
  std::optional<qiv_buffer> load_all_info();

  qiv_file& file_;
  SectionPlacement placement_;
  qiv_symbol_table symbols_;
  std::array<Contents, static_cast<size_t>(section_id::count)> contents_;
  uint64_t allowance_ = 0;
};

}  // namespace qiv::dwarf
