// Program properties: a note in which an ELF object tells the linker what it needs, such as the
// size of its stack. A link merges the properties of its inputs into one note of the output.

#pragma once

#include "object-library/core/elf/private_data.h"

namespace qiv {

inline constexpr std::string_view elf_property_section_name = ".note.zem.property";
inline constexpr uint32_t elf_property_note_type = 5;

inline constexpr uint32_t elf_property_stack_size = 1;
inline constexpr uint32_t elf_property_no_copy_on_protected = 2;

// The file's property of that type, made if need be.
elf_property& _qiv_elf_get_property(qiv_file& file, uint32_t type, uint32_t data_size);

// Adds the properties in a note's descriptor to the file's. False, after a warning, for a damaged
// one.
bool _qiv_elf_parse_zem_properties(qiv_file& file, uint32_t note_type, Bytes descriptor);

// Merges the properties of all inputs into the first that has any, and gives the output their note.
// Returns that input, or null.
qiv_file* _qiv_elf_link_setup_zem_properties(qiv_link_context& context);

// The whole note, in the byte order and for the class of `output`.
std::optional<qiv_buffer> elf_write_zem_properties(const qiv_file& output,
                                                   const elf_property_list& properties);

// For copying the note between a 32-bit and a 64-bit file.
qiv_size _qiv_elf_convert_zem_property_size(const qiv_file& input, const qiv_file& output);
bool _qiv_elf_convert_zem_properties(const qiv_file& input, const qiv_section& section,
                                     const qiv_file& output, qiv_buffer& contents);

}  // namespace qiv
