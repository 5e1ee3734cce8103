// The names of members. One that does not fit its header goes into a member of its own, the table
// of long names, and the header gives its offset there. A thin archive keeps every path that way.

#pragma once

#include <string>

#include "object-library/archive/member_header.h"

namespace qiv {

// Reads the table, if one stands before the first ordinary member.
bool _qiv_slurp_extended_name_table(qiv_file& archive);

// Builds the table, and settles the name field of every member's header.
bool _qiv_construct_extended_name_table(qiv_file& archive, bool trailing_slash, std::string& table);
bool _qiv_archive_coff_construct_extended_name_table(qiv_file& archive, std::string& table,
                                                     std::string_view& member_name);
bool _qiv_archive_bsd_construct_extended_name_table(qiv_file& archive, std::string& table,
                                                    std::string_view& member_name);

// Each puts a name into a new header. A long one is left for the table, is cut, or is cut so that
// it keeps its ".o".
void qiv_dont_truncate_arname(qiv_file& archive, std::string_view path, ar_member_header& header);
void qiv_bsd_truncate_arname(qiv_file& archive, std::string_view path, ar_member_header& header);
void qiv_padded_truncate_arname(qiv_file& archive, std::string_view path, ar_member_header& header);

// The slots of the BSD 4.4 style, which has no table: a long name follows its header.
bool _qiv_bsd44_long_name_header(qiv_file& archive, std::string& table,
                                 std::string_view& member_name);
bool _qiv_bsd44_write_ar_hdr(qiv_file& archive, qiv_file& member);

}  // namespace qiv
