// What fills a slot that a format does not support. A stub ignores its arguments, so each is a
// template that takes on the signature of whichever slot it is put in.

#pragma once

#include "object-library/core/error.h"

namespace qiv {

// Fails with `invalid_operation`: false, null or nothing, as the slot's type has it.
template <typename Result, typename... Arguments>
Result _qiv_stub_invalid(Arguments...) {
  qiv_set_error(qiv_error::invalid_operation);
  return Result{};
}

// The same for a slot that returns a count.
template <typename... Arguments>
qiv_count _qiv_stub_invalid_minus_one(Arguments...) {
  return fail_count(qiv_error::invalid_operation);
}

// A recogniser that knows no file.
template <typename Result, typename... Arguments>
Result _qiv_stub_wrong_format(Arguments...) {
  return fail(qiv_error::wrong_format);
}

// Succeeds without doing anything.
template <typename... Arguments>
bool _qiv_stub_true(Arguments...) {
  return true;
}

// Does nothing, sets no error, and answers 0, false, null or nothing at all.
template <typename Result, typename... Arguments>
Result _qiv_stub_zero(Arguments...) {
  return Result();
}

// What a recogniser returns when it has nothing to undo.
inline void _qiv_no_cleanup(qiv_file&) {}

// A format without relocations has an empty vector of them.
inline qiv_count _qiv_norelocs_get_reloc_upper_bound(qiv_file&, qiv_section&) {
  return sizeof(qiv_reloc*);
}

inline qiv_count _qiv_norelocs_canonicalize_reloc(qiv_file&, qiv_section&,
                                                  std::span<qiv_reloc*> relocs, qiv_symbol_table) {
  relocs[0] = nullptr;
  return 0;
}

}  // namespace qiv
