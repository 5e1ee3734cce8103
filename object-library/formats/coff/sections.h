// The sections of a COFF file: how a new one starts out, and how symbols find theirs by number.

#pragma once

#include "object-library/formats/coff/backend.h"

namespace qiv {

inline constexpr coff_alignment_rule coff_section_alignment_table[] = {
    {.name = ".zdebug", .is_prefix = true, .power = 0},
    {.name = ".idata", .is_prefix = true, .power = 2},
    {.name = ".pdata", .power = 2},
    {.name = ".debug", .is_prefix = true, .power = 0},
    {.name = ".zem.linkonce.wi.", .is_prefix = true, .power = 0},
    // A linker joins these into tables that must have no gaps.
    {.name = ".stabstr", .is_prefix = true, .power = 0, .minimum_default_power = 1},
    {.name = ".stab", .is_prefix = true, .power = 2, .minimum_default_power = 3},
    {.name = ".ctors", .power = 2, .minimum_default_power = 3},
    {.name = ".dtors", .power = 2, .minimum_default_power = 3},
};

// An image has all of those rules but the first.
inline constexpr auto pei_section_alignment_table =
    std::span{coff_section_alignment_table}.subspan(1);

// The section's symbol is static, and has room for the auxiliary entry that describes the section.
bool coff_new_section_hook(qiv_file& file, qiv_section& section);

// Sets the section's `target_index`, under which it is then found.
void coff_number_section(qiv_section& section, int32_t number);

// The number under which the section's header lies in its file; none for a section without one.
std::optional<int32_t> coff_section_number(const qiv_section& section);

// One more than the highest number given; 0 when none was.
int32_t coff_next_section_number(const qiv_file& file);

// The absolute section for the two negative numbers; the undefined one for 0 and for any number
// that no section has.
qiv_section& coff_section_from_target_index(const qiv_file& file, int32_t number);

// The section of a symbol entry of the file that owns `neighbour`.
qiv_section& coff_symbol_section(const qiv_section& neighbour, const coff_symbol_entry& symbol);

// Whether the section's name is kept in the string table.
inline bool coff_has_long_name(const qiv_file& file, const qiv_section& section) {
  return section.name.size() > coff_inline_name_size && coff_backend(file).long_section_names;
}

}  // namespace qiv
