// The first phase of an a.out link: the symbols of an input go into the table straight from their
// stored entries. The table may be that of any output format.

#pragma once

#include "object-library/link/context.h"

namespace qiv {

// The value of an absolute symbol that is only a mark, of the type `N_EMX_LOWER_E`.
inline constexpr qiv_vma aout_marker_value = 0xffffffff;

struct aout_link_hash_entry : qiv_link_hash_entry {
  std::optional<uint32_t> indx;  // its place among the output's symbols, once it is written
};

qiv_link_hash_table* i386_aout_emx_32_link_hash_table_create(qiv_file& output);
bool i386_aout_emx_32_link_add_symbols(qiv_file& file, qiv_link_context& context);

}  // namespace qiv
