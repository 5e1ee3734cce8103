// What the COFF tests share: the places of an object's fields, and ways to make odd objects.

#pragma once

#include <gmock/gmock.h>

#include "object-library/formats/coff/private_data.h"
#include "object-library/formats/coff/targets.h"
#include "tests/support/objects.h"
#include "tests/support/outside_view.h"

namespace qiv {

using namespace tests;
using testing::ElementsAre;
using testing::IsEmpty;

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
