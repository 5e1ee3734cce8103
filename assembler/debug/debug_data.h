// Writes the fields of debug records into the current section, as the data directives would.

#pragma once

#include <cstddef>
#include <string_view>

#include "assembler/fragments/subsection.h"
#include "assembler/values.h"

namespace kel {

struct symbol;

// The size of a length, or of an offset into another section, in the 32-bit DWARF format.
inline constexpr size_t dwarf_offset_size = 4;

inline constexpr qiv::qiv_section_flags debug_section_flags =
    qiv::QIV_SECTION_READONLY | qiv::QIV_SECTION_DEBUGGING;

// These find or make a section, give it its flags and make its subsection 0 current.
qiv::qiv_section* open_debug_section(std::string_view name);
qiv::qiv_section* open_debug_string_section(std::string_view name);

void emit_number(kel_value value, size_t size);
void emit_uleb128(kel_value value);
void emit_sleb128(kel_signed value);
void emit_c_string(std::string_view text);

void emit_address(symbol& label);
void emit_difference(symbol& to, symbol& from, size_t size);
void emit_section_offset(symbol& label);

// Emits a field for the count of bytes that follow it. Returns the label at which the count ends,
// for the caller to place with `symbol_set_here`.
symbol& emit_length_field();

// Starts a unit in subsection 0 of the section with its length field, and returns its end label.
symbol& debug_unit_header_begin(qiv::qiv_section* section);

}  // namespace kel
