// Looks mnemonics up in the generated index.

#include "assembler/config/x86/tables/templates.h"

#include "assembler/config/x86/tables/mnemonic_index.h"
#include "assembler/name_words.h"
#include "utility-library/hash_functions.h"

namespace kel::x86 {
namespace {

constinit index_statistics statistics;

}  // namespace

template_group all_templates() { return {template_table, template_count}; }

template_group find_templates(std::string_view mnemonic, uint32_t hash) {
  ++statistics.searches;
  for (size_t at = first_mnemonic_slot(hash);; at = next_mnemonic_slot(at)) {
    const mnemonic_slot& slot = mnemonic_index[at];
    if (slot.template_count == 0) return {};
    const insn_template& first = template_table[slot.first_template];
    if (slot.hash == hash && equal_by_words(mnemonic, first.name()))
      return {&first, slot.template_count};
    ++statistics.collisions;
  }
}

template_group find_templates(std::string_view mnemonic) {
  return find_templates(mnemonic, util::hash_string(mnemonic));
}

index_statistics mnemonic_index_statistics() {
  return {statistics.searches, statistics.collisions, mnemonic_count, mnemonic_index_size};
}

}  // namespace kel::x86
