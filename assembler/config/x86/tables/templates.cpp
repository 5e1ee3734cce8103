// Looks mnemonics up in the generated index.

#include "assembler/config/x86/tables/templates.h"

#include "assembler/config/x86/tables/mnemonic_index.h"
#include "utility-library/hash_functions.h"

namespace kel::x86 {

template_group all_templates() { return {template_table, template_count}; }

template_group find_templates(std::string_view mnemonic, uint32_t hash) {
  return look_up_mnemonic(mnemonic, hash);
}

template_group find_templates(std::string_view mnemonic) {
  return find_templates(mnemonic, util::hash_string(mnemonic));
}

index_statistics mnemonic_index_statistics() {
  return {mnemonic_index_use.searches, mnemonic_index_use.collisions, mnemonic_count,
          mnemonic_index_size};
}

}  // namespace kel::x86
