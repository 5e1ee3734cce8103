// Carries over what only PE files have, for a client that copies one file into another. With a file
// of another family on either side, nothing happens.

#pragma once

#include "object-library/core/types.h"

namespace qiv {

// Comes before any contents are written, since the layout follows the alignments: gives an image
// copied from an image the optional header that was read, with its image base, data directories and
// linker version, and the time stamp.
bool pe_copy_private_header_data(qiv_file& input, qiv_file& output);

// Comes after the contents have been written, since the debug directory is corrected in place.
bool pe_copy_private_data(qiv_file& input, qiv_file& output);
bool pe_copy_private_file_data(qiv_file& input, qiv_file& output);

bool pe_copy_private_section_data(qiv_file& input, qiv_section& from, qiv_file& output,
                                  qiv_section& to);

}  // namespace qiv
