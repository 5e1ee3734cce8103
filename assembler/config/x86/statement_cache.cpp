#include "assembler/config/x86/statement_cache.h"

#include <algorithm>

namespace kel::x86 {
namespace {

constexpr unsigned slot_bits = 13;

alignas(sizeof(CachedStatement)) constinit std::array<CachedStatement, 1U << slot_bits> slots;

}  // namespace

CachedStatement& CachedStatement::slot_for(std::string_view text) {
  return slots[hash_by_words(text) >> (32 - slot_bits)];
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
