// A whole address space that is zero wherever nothing has been stored. It keeps only the spans that
// have held a byte other than zero, so its memory follows the data and not the addresses.

#pragma once

#include <array>
#include <map>
#include <vector>

#include "object-library/core/types.h"
#include "utility-library/function_ref.h"

namespace qiv {

class SparseImage {
 public:
  // Addresses wrap.
  void store(qiv_vma address, Bytes bytes);
  void load(qiv_vma address, MutableBytes buffer) const;

  // Page by page, the one that was touched first coming last; within a page, by address.
  void visit_spans(util::FunctionRef<void(qiv_vma address, Bytes span)> visit) const;

 private:
  static constexpr qiv_size span_size = 32;
  static constexpr qiv_size page_size = 8192;

  bool has_page(qiv_vma page) const;

  std::map<qiv_vma, std::array<uint8_t, span_size>> spans_;
  std::vector<qiv_vma> pages_;  // in the order that they were touched
};

}  // namespace qiv
