// Recognises a COFF file by the machine in its header, and makes its sections. Symbols and
// relocations are read only when somebody asks for them.

#pragma once

#include "object-library/formats/coff/backend.h"

namespace qiv {

qiv_cleanup coff_recognize_object(qiv_file& file);

// The second half of that, for a file that stands at its section headers. A failure leaves the file
// as it was.
qiv_cleanup coff_build_object_from_headers(qiv_file& file, const coff_file_header& header,
                                           const coff_optional_header* optional_header);

bool coff_i386_check_machine(const coff_file_header& header);
bool coff_set_arch_from_header(qiv_file& file, const coff_file_header& header);

}  // namespace qiv
