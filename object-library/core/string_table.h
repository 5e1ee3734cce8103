// The string table of an object writer: strings go in, offsets come back, and the table is later
// written out in the order of insertion.

#pragma once

#include "object-library/core/hash_table.h"

namespace qiv {

struct qiv_strtab_entry;

struct qiv_strtab {
  qiv_hash_table table;
  qiv_size size = 0;
  qiv_strtab_entry* first = nullptr;
  qiv_strtab_entry* last = nullptr;
  bool length_prefixed = false;  // each string follows its 16-bit length
};

std::optional<qiv_strtab> _qiv_stringtab_init();
std::optional<qiv_strtab> _qiv_xcoff_stringtab_init();

// With `hash`, a string that was added with `hash` before gives its old offset. Without `copy`, the
// caller's text must outlive the table.
std::optional<qiv_size> _qiv_stringtab_add(qiv_strtab& strings, std::string_view text, bool hash,
                                           bool copy);

inline qiv_size _qiv_stringtab_size(const qiv_strtab& strings) { return strings.size; }

// Writes at the file's position.
[[nodiscard]] bool _qiv_stringtab_emit(qiv_file& file, const qiv_strtab& strings);

}  // namespace qiv
