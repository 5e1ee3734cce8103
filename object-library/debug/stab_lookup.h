// Source positions from a ".stab" section.

#pragma once

#include "object-library/core/symbol.h"

namespace qiv {

// What the reader has learnt of a file. It lies in the file's pool; the format holds the pointer.
struct stab_line_cache;

struct stab_answer {
  bool failed = false;  // the stabs could not be read, as against having no answer
  std::optional<qiv_source_position> position;
};

stab_answer _qiv_stab_section_find_nearest_line(qiv_file& file, qiv_symbol_table symbols,
                                                const qiv_section& section, qiv_vma offset,
                                                stab_line_cache*& cache);

}  // namespace qiv
