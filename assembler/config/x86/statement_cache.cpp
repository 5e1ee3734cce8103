#include "assembler/config/x86/statement_cache.h"

#include <algorithm>
#include <cstring>

namespace kel::x86 {
namespace {

constexpr unsigned slot_bits = 12;
constexpr size_t word_size = sizeof(uint64_t);

alignas(sizeof(CachedStatement)) constinit std::array<CachedStatement, 1U << slot_bits> slots;

// Of the first, the middle and the last word of the text, which cover all of most statements.
uint64_t hash_of(util::Bytes text) {
  constexpr uint64_t golden_ratio = 0x9e3779b97f4a7c15;
  if (text.size() < word_size) {
    return util::load_little_endian(text.data(), text.size()) * golden_ratio;
  }
  const auto mix = [text](uint64_t hash, size_t offset) {
    uint64_t word = 0;  // in the host's byte order, which only decides the slot
    std::memcpy(&word, &text[offset], word_size);
    return (hash ^ hash >> 32 ^ word) * golden_ratio;
  };
  const size_t last = text.size() - word_size;
  return mix(mix(mix(0, 0), last / 2), last);
}

}  // namespace

CachedStatement& CachedStatement::slot_for(std::string_view text) {
  return slots[hash_of(util::as_bytes(text)) >> (64 - slot_bits)];
}

void CachedStatement::store(std::string_view text, util::Bytes bytes) {
  if (text.size() > text_.size() || bytes.size() > bytes_.size()) return;
  generation_ = current_generation;
  text_size_ = text.size();
  byte_count_ = bytes.size();
  std::copy(text.begin(), text.end(), text_.begin());
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

}  // namespace kel::x86
