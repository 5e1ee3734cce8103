// Chunks are never merged: each call for a section's contents starts a record of its own.

#include "object-library/formats/hex/chunk_store.h"

#include <algorithm>

namespace qiv {

// Copies contents into the file's pool, so the caller may reuse its buffer, and files them by load
// address for a writer that later cuts them into records with take_piece.
bool chunk_store_set_section_contents(qiv_file& file, qiv_section& section, Bytes bytes,
                                      qiv_file_offset offset) {
  if (bytes.empty() || !is_loadable(section)) return true;
  const std::optional<MutableBytes> copy = qiv_new_array<uint8_t>(file, bytes.size());
  if (!copy) return false;
  std::copy(bytes.begin(), bytes.end(), copy->begin());

  auto& chunks = chunk_store_of(file).chunks;
  const qiv_vma address = section.lma + static_cast<qiv_vma>(offset);
  // Contents mostly arrive in rising order, and the end as a hint then saves the search for a
  // place.
  const bool goes_last = chunks.empty() || address >= chunks.rbegin()->first;
  chunks.emplace_hint(goes_last ? chunks.end() : chunks.lower_bound(address), address, *copy);
  return true;
}

Bytes take_piece(Bytes& bytes, size_t limit) {
  const Bytes piece = bytes.first(std::min(limit, bytes.size()));
  bytes = bytes.subspan(piece.size());
  return piece;
}

}  // namespace qiv
