// Spans are aligned to their size, so none straddles a page or the end of the address space.

#include "object-library/formats/hex/sparse_image.h"

#include <algorithm>
#include <bit>

#include "object-library/formats/hex/chunk_store.h"

namespace qiv {
namespace {

// The bits of `count` bytes from `offset`.
uint32_t byte_bits(qiv_size offset, size_t count) {
  // Computed in 64 bits because a full span has a count of 32, by which a 32-bit value cannot be
  // shifted. Offset 4 and count 3 give 0x70.
  const uint64_t ones = (uint64_t{1} << count) - 1;
  return static_cast<uint32_t>(ones << offset);
}

}  // namespace

// Cuts the bytes where spans end. Four bytes at 0x3e put two into the span at 0x20 and two into
// the one at 0x40. A later store replaces earlier bytes at the same address.
void SparseImage::store(qiv_vma address, Bytes bytes) {
  while (!bytes.empty()) {
    const qiv_size offset = address % span_size;
    const Bytes piece = take_piece(bytes, span_size - offset);
    const qiv_vma page = address - address % page_size;
    // Must come before the span is looked up below, since that creates it and has_page would then
    // find the page already there.
    if (!has_page(page)) pages_.push_back(page);
    span& into = spans_[address - offset];
    std::copy(piece.begin(), piece.end(), into.bytes.begin() + offset);
    into.stored |= byte_bits(offset, piece.size());
    address += static_cast<qiv_vma>(piece.size());
  }
}

void SparseImage::load(qiv_vma address, MutableBytes buffer) const {
  constexpr uint64_t address_space = uint64_t{1} << 32;
  const uint64_t end = std::min(address + buffer.size(), address_space);
  // What passes the top of the address space is read from 0. For 32 bytes at 0xfffffff0, 16 come
  // from the top and 16 from the bottom.
  if (end - address < buffer.size()) load(0, buffer.subspan(end - address));

  std::fill_n(buffer.begin(), end - address, 0);
  // Rounded down, so that a span which begins before `address` but reaches into the range is
  // found.
  auto span = spans_.lower_bound(address - address % span_size);
  for (; span != spans_.end() && span->first < end; ++span) {
    const qiv_vma first = std::max(span->first, address);
    const uint64_t count = std::min(uint64_t{span->first} + span_size, end) - first;
    std::copy_n(span->second.bytes.begin() + (first - span->first), count,
                buffer.begin() + (first - address));
  }
}

void SparseImage::visit_runs(util::FunctionRef<void(qiv_vma, Bytes)> visit) const {
  for (auto page = pages_.rbegin(); page != pages_.rend(); ++page) {
    auto span = spans_.lower_bound(*page);
    for (; span != spans_.end() && span->first - *page < page_size; ++span) {
      // Each turn takes the lowest run of set bits and clears it. A mask of binary 11010 gives
      // first the byte at 1, then the two at 3.
      for (uint32_t left = span->second.stored; left != 0;) {
        const auto first = static_cast<qiv_size>(std::countr_zero(left));
        const auto count = static_cast<size_t>(std::countr_one(left >> first));
        visit(span->first + first, Bytes{span->second.bytes}.subspan(first, count));
        left &= ~byte_bits(first, count);
      }
    }
  }
}

// Walks the spans by address and holds back the current run until one that does not touch it turns
// up. The 64-bit ends let a run finish at 2 ** 32, which no later span can continue.
void SparseImage::visit_extents(util::FunctionRef<void(qiv_vma, uint64_t)> visit) const {
  uint64_t start = 0;
  uint64_t end = 0;  // of the run so far; none when it equals the start
  for (const auto& [base, span] : spans_) {
    for (uint32_t left = span.stored; left != 0;) {
      const auto first = static_cast<qiv_size>(std::countr_zero(left));
      const auto count = static_cast<size_t>(std::countr_one(left >> first));
      if (end == start || end != uint64_t{base} + first) {
        if (end != start) visit(static_cast<qiv_vma>(start), end - start);
        start = uint64_t{base} + first;
      }
      end = uint64_t{base} + first + count;
      left &= ~byte_bits(first, count);
    }
  }
  // The last run has no successor to push it out.
  if (end != start) visit(static_cast<qiv_vma>(start), end - start);
}

bool SparseImage::has_page(qiv_vma page) const {
  const auto span = spans_.lower_bound(page);
  // lower_bound gives no span below `page`, so the subtraction cannot wrap.
  return span != spans_.end() && span->first - page < page_size;
}

}  // namespace qiv
