// Carries over what only PE files have, for a client that copies one file into another. With a file
// of another family on either side, nothing happens.

#pragma once

#include "object-library/core/types.h"

namespace qiv {

// Comes after the client has set the output's optional header and written its contents, since the
// debug directory is corrected in place.
bool pe_copy_private_data(qiv_file& input, qiv_file& output);
bool pe_copy_private_file_data(qiv_file& input, qiv_file& output);

bool pe_copy_private_section_data(qiv_file& input, qiv_section& from, qiv_file& output,
                                  qiv_section& to);

}  // namespace qiv
