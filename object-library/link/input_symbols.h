// The first phase of a link: the symbols of the inputs go into the table, and archives are searched
// for the members that define what is still undefined. The generic linker sees an input only
// through its format-neutral symbols, and leaves each one's entry in its `client_data`.

#pragma once

#include "object-library/link/context.h"

namespace qiv {

// Makes a copy of the vector, ended by a null, the file's `out_symbols`.
bool link_store_symbols(qiv_file& file, std::span<qiv_symbol* const> symbols);

// Reads an input's symbols into its `out_symbols`; the second does so only once.
bool qiv_generic_link_read_symbols(qiv_file& file);
bool _qiv_generic_link_read_symbols(qiv_file& file);

bool link_symbol_takes_part(const qiv_symbol& symbol);

// The entry of an input's symbol: the one that was noted in it, or else the one of its name.
qiv_link_hash_entry* link_entry_of(const qiv_symbol& symbol, const qiv_file& output,
                                   const qiv_link_context& context);

bool _qiv_generic_link_add_symbols(qiv_file& file, qiv_link_context& context);

enum class archive_member_verdict { failed, not_needed, included };

// Decides on the member that the archive's map gives for `name`, and adds it if it is needed.
using archive_member_check = archive_member_verdict (*)(qiv_file& member, qiv_link_context& context,
                                                        qiv_link_hash_entry& entry,
                                                        std::string_view name);

bool _qiv_generic_link_add_archive_symbols(qiv_file& archive, qiv_link_context& context,
                                           archive_member_check check);

archive_member_verdict generic_archive_member_needed(qiv_file& member, qiv_link_context& context,
                                                     qiv_link_hash_entry& entry,
                                                     std::string_view name);

}  // namespace qiv
