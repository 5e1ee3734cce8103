// Source positions from DWARF 2 to 5. The reader keeps all that it has learnt of a file in one
// record, which the file's format holds for it. The texts of an answer last as long as that record.

#pragma once

#include <memory>

#include "object-library/core/symbol.h"

namespace qiv {

struct dwarf2_debug;

// Releases the record, and closes the debug files that the reader opened.
struct _qiv_dwarf2_cleanup_debug_info {
  void operator()(dwarf2_debug* debug) const;
};
using dwarf2_cache = std::unique_ptr<dwarf2_debug, _qiv_dwarf2_cleanup_debug_info>;

// Makes the record anew, from the file itself, from `debug_file` if one is given, or else from a
// separate debug file that the file names. False when there is no debugging information. The
// look-ups below do this by themselves when they must.
bool _qiv_dwarf2_slurp_debug_info(qiv_file& file, qiv_file* debug_file, qiv_symbol_table symbols,
                                  dwarf2_cache& cache);

std::optional<qiv_source_position> _qiv_dwarf2_find_nearest_line(qiv_file& file,
                                                                 qiv_symbol_table symbols,
                                                                 const qiv_section& section,
                                                                 qiv_vma offset,
                                                                 dwarf2_cache& cache);

// Where a function or a static variable was declared.
std::optional<qiv_source_position> _qiv_dwarf2_find_symbol_line(qiv_file& file,
                                                                qiv_symbol_table symbols,
                                                                const qiv_symbol& symbol,
                                                                dwarf2_cache& cache);

// After a look-up that ended in inlined code: the place of the call, one level further each time.
std::optional<qiv_source_position> _qiv_dwarf2_find_inliner_info(dwarf2_cache& cache);

// How far the addresses of the debugging information lie above those of the symbols, as they do in
// an image that was given another base after it was linked. It is worked out once.
qiv_vma _qiv_dwarf2_find_symbol_bias(qiv_symbol_table symbols, dwarf2_cache& cache);

}  // namespace qiv
