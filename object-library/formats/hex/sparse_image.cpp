// Spans are aligned to their size, so none straddles a page or the end of the address space.

#include "object-library/formats/hex/sparse_image.h"

#include <algorithm>

#include "object-library/formats/hex/chunk_store.h"

namespace qiv {

void SparseImage::store(qiv_vma address, Bytes bytes) {
  while (!bytes.empty()) {
    const qiv_size offset = address % span_size;
    const Bytes piece = take_piece(bytes, span_size - offset);
    const bool is_zero = std::all_of(piece.begin(), piece.end(), [](uint8_t b) { return b == 0; });
    if (!is_zero || spans_.contains(address - offset)) {
      const qiv_vma page = address - address % page_size;
      if (!has_page(page)) pages_.push_back(page);
      std::copy(piece.begin(), piece.end(), spans_[address - offset].begin() + offset);
    }
    address += static_cast<qiv_vma>(piece.size());
  }
}

void SparseImage::load(qiv_vma address, MutableBytes buffer) const {
  constexpr uint64_t address_space = uint64_t{1} << 32;
  const uint64_t end = std::min(address + buffer.size(), address_space);
  if (end - address < buffer.size()) load(0, buffer.subspan(end - address));

  std::fill_n(buffer.begin(), end - address, 0);
  auto span = spans_.lower_bound(address - address % span_size);
  for (; span != spans_.end() && span->first < end; ++span) {
    const qiv_vma first = std::max(span->first, address);
    const uint64_t count = std::min(uint64_t{span->first} + span_size, end) - first;
    std::copy_n(span->second.begin() + (first - span->first), count,
                buffer.begin() + (first - address));
  }
}

void SparseImage::visit_spans(util::FunctionRef<void(qiv_vma, Bytes)> visit) const {
  for (auto page = pages_.rbegin(); page != pages_.rend(); ++page) {
    auto span = spans_.lower_bound(*page);
    for (; span != spans_.end() && span->first - *page < page_size; ++span) {
      visit(span->first, span->second);
    }
  }
}

bool SparseImage::has_page(qiv_vma page) const {
  const auto span = spans_.lower_bound(page);
  return span != spans_.end() && span->first - page < page_size;
}

}  // namespace qiv
