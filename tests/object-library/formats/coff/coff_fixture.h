// What the COFF tests share: an outside reader's view of an object, and ways to damage one.

#pragma once

#include <gmock/gmock.h>

#include <map>

#include "object-library/formats/coff/private_data.h"
#include "object-library/formats/coff/targets.h"
#include "tests/support/objects.h"

namespace qiv {

using namespace tests;
using testing::ElementsAre;
using testing::IsEmpty;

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

// Offsets in a "pe-i386" object.
inline constexpr size_t symbols_pos_field = 8;
inline constexpr size_t symbol_count_field = 12;
inline constexpr size_t optional_size_field = 16;
constexpr size_t section_header(size_t index) { return 20 + 40 * index; }
inline size_t symbol_entry(std::string_view object, size_t index) {
  return peek(object, symbols_pos_field) + 18 * index;
}

// Gives the symbol a native entry and zeroed auxiliary entries.
coff_native_entry* make_native(qiv_symbol& symbol, coff_storage_class storage_class,
                               uint16_t type = 0, uint8_t aux_count = 0);

// The error with which "pe-i386" refuses the bytes as an object.
qiv_error recognition_error(std::string bytes);

// "pe-i386" with a back-end record of its own, for a test to change.
struct CustomTarget {
  CustomTarget() { target.backend_data = &backend; }
  qiv_coff_backend backend = static_cast<const qiv_coff_backend&>(*pe_i386_target.backend_data);
  qiv_target target = pe_i386_target;
};

}  // namespace qiv
