// Merges the ".stab" sections of a link. All strings go into one table, each once; only the first
// unit keeps its header; and the entries of a header file that an earlier input had in the same
// form shrink to a single N_EXCL. Merging only takes notes, which are applied as a section is
// written.

#pragma once

#include <optional>
#include <vector>

#include "object-library/core/string_table.h"

namespace qiv {

// Lives as long as the link.
struct stab_merge_state {
  std::optional<qiv_strtab> strings;
  qiv_hash_table includes;                // the header files seen, by name and contents
  qiv_section* string_section = nullptr;  // stands for `strings` in the layout
};

// The new type and value of an N_BINCL entry.
struct stab_exclusion {
  uint32_t index = 0;
  uint32_t checksum = 0;
  uint8_t type = 0;
};

// The notes on one input section, in the pool of its file.
struct stab_section_record {
  std::vector<stab_exclusion> exclusions;
  std::vector<qiv_size> string_indexes;    // for each entry its new one, or `stab_deleted`
  std::vector<qiv_size> cumulative_skips;  // the bytes deleted before each entry; empty for none
};

inline constexpr qiv_size stab_deleted = 0xffffffff;

// Returns the notes, which are null when the section is to be left alone, or nothing on failure.
// Several sections that share `strings` also share a `string_offset`, which starts at 0.
std::optional<stab_section_record*> _qiv_link_section_stabs(qiv_file& file, stab_merge_state& state,
                                                            qiv_section& stabs,
                                                            qiv_section& strings,
                                                            qiv_size* string_offset);

// Deletes the entries of functions and variables that the link has dropped, and tells whether there
// were any. `is_deleted` is asked about the relocation at an offset in the section.
bool _qiv_discard_section_stabs(qiv_file& file, qiv_section& stabs, stab_section_record* record,
                                util::FunctionRef<bool(qiv_size offset)> is_deleted);

// `contents` are all of the input's entries, relocated. They are rewritten in place.
bool _qiv_write_section_stabs(qiv_file& output, stab_merge_state& state, qiv_section& stabs,
                              const stab_section_record* record, MutableBytes contents);

// Comes last, and releases the tables.
bool _qiv_write_stab_strings(qiv_file& output, stab_merge_state& state);

// Where an offset in the input section has moved to; `stab_deleted` when its entry is gone.
qiv_size _qiv_stab_section_offset(const qiv_section& stabs, const stab_section_record* record,
                                  qiv_size offset);

// Passes on the pieces of a stab's string that tell one version of a header file from another: all
// but the file numbers in its types, which differ from unit to unit.
void stab_visit_significant_text(std::string_view text,
                                 util::FunctionRef<void(std::string_view)> visit);

}  // namespace qiv
