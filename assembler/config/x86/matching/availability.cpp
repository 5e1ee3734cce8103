// Several features on a template are alternatives. The exceptions are the vector encodings, which
// are needed as well as the operation that they encode.

#include "assembler/config/x86/matching/availability.h"

namespace kel::x86 {
namespace {

constexpr cpu_flags needed_with_avx{cpu_feature::avx, cpu_feature::aes, cpu_feature::gfni,
                                    cpu_feature::pclmul};
constexpr cpu_flags needed_with_avx512{cpu_feature::avx512f, cpu_feature::gfni, cpu_feature::vaes,
                                       cpu_feature::vpclmulqdq};

bool has_features(const insn_template& row) {
  if (row.opcode_modifier.sse2avx && (!options.sse2avx || insn.has_prefix(data_slot))) return false;
  const cpu_flags wanted = row.cpu_flags.without(code_mode_marks);
  cpu_flags needed = wanted & cpu_feature::avx512vl;
  if (wanted.has(cpu_feature::avx)) {
    needed |= wanted & needed_with_avx;
  } else if (wanted.has(cpu_feature::avx512f)) {
    needed |= wanted & needed_with_avx512;
  }
  const cpu_flags alternatives = wanted.without(cpu_feature::avx512vl);
  return target.active_cpu_flags.has_all(needed) && (alternatives.empty() || cpu_has(alternatives));
}

}  // namespace

cpu_match partial_cpu_match(const insn_template& row) {
  cpu_match match;
  match.set(code_mode_matches, is_valid_in_code_mode(row));
  match.set(processor_matches, has_features(row));
  return match;
}

}  // namespace kel::x86
