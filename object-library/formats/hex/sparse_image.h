// A whole address space that is zero wherever nothing has been stored. It keeps only the spans that
// have been stored into, with a mark for each byte that was, so its memory follows the data and not
// the addresses, and a writer gives back exactly the bytes that it was given, zeros among them.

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

  // Each run of stored bytes, cut where a span ends. Page by page, the one that was touched first
  // coming last; within a page, by address.
  void visit_runs(util::FunctionRef<void(qiv_vma address, Bytes run)> visit) const;

  // Each run of stored bytes as a whole, by address. A run that ends at the top of the address
  // space ends there, and does not go on at 0.
  void visit_extents(util::FunctionRef<void(qiv_vma address, uint64_t size)> visit) const;

 private:
  static constexpr qiv_size span_size = 32;
  static constexpr qiv_size page_size = 8192;

  struct span {
    std::array<uint8_t, span_size> bytes{};
    uint32_t stored = 0;  // a bit for each byte
  };
  static_assert(sizeof(span::stored) * 8 == span_size);

  bool has_page(qiv_vma page) const;

  std::map<qiv_vma, span> spans_;
  std::vector<qiv_vma> pages_;  // in the order that they were touched
};

}  // namespace qiv
