// The small things that a driver asks for between gathering the symbols and the final link.

#pragma once

#include "object-library/link/context.h"

namespace qiv {

struct qiv_section_flag_request;

// Allocates a common symbol at the end of its section.
bool qiv_generic_define_common_symbol(qiv_file& output, qiv_link_context& context,
                                      qiv_link_hash_entry& entry);

// Defines the name at the start of the section, if it is undefined. Else the result is null.
qiv_link_hash_entry* qiv_generic_define_start_stop(qiv_link_context& context, std::string_view name,
                                                   qiv_section& section);

// Whether the section has not been removed from the file's list.
bool qiv_section_is_listed(const qiv_file& file, const qiv_section* section);

// Moves the symbols of output sections that were excluded to a neighbour, at the same address.
void _qiv_fix_excluded_sec_syms(qiv_file& output, qiv_link_context& context);

// The neighbour most likely to lie in the segment that `removed` would have been in.
qiv_section& _qiv_nearby_section(qiv_file& output, const qiv_section& removed, qiv_vma address);

bool qiv_link_check_relocs(qiv_file& file, qiv_link_context& context);
bool _qiv_generic_verify_endian_match(qiv_file& input, qiv_link_context& context);

// The section's symbols keep their addresses, and its contents are left out.
void _qiv_generic_link_just_syms(qiv_section& section, qiv_link_context& context);

// No format here has anything to relax, or can select sections by their flags.
bool qiv_generic_relax_section(qiv_file& file, qiv_section& section, qiv_link_context& context,
                               bool& again);
bool qiv_generic_lookup_section_flags(qiv_link_context& context,
                                      const qiv_section_flag_request* request,
                                      qiv_section& section);

}  // namespace qiv
