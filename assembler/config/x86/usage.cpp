// The target's part of the help text.

#include <string>

#include "assembler/config/x86/tables/processors.h"
#include "assembler/target_hooks.h"
#include "utility-library/format.h"

namespace kel {
namespace {

using x86::arch_entry;

constexpr std::string_view before_processors =
    "  -n                      Do not optimize code alignment\n"
    "  -q                      quieten some warnings\n"
    "  -O, -O2, -Os            use shorter encodings of the same instructions\n"
    "  -Zomf                   convert the object to OMF with emxomf.exe\n"
    "  -Zstrip                 have emxomf.exe strip the OMF object\n"
    "  --32, --divide          ignored\n"
    "  -march=CPU[+EXTENSION...]\n"
    "                          generate code for CPU and EXTENSION, CPU is one of:\n";

constexpr std::string_view before_extensions =
    "                          EXTENSION is combination of:\n";

constexpr std::string_view before_tunings =
    "  -mtune=CPU              optimize for CPU, CPU is one of:\n";

constexpr std::string_view other_options =
    "  -msse2avx               encode SSE instructions with VEX prefix\n"
    "  -msse-check=[none|error|warning] (default: warning)\n"
    "                          check SSE instructions\n"
    "  -moperand-check=[none|error|warning] (default: warning)\n"
    "                          check operand combinations for validity\n"
    "  -mavxscalar=[128|256] (default: 128)\n"
    "                          encode scalar AVX instructions with specific vector\n"
    "                           length\n"
    "  -mvexwig=[0|1] (default: 0)\n"
    "                          encode VEX instructions with specific VEX.W value\n"
    "                           for VEX.W bit ignored instructions\n"
    "  -mevexlig=[128|256|512] (default: 128)\n"
    "                          encode scalar EVEX instructions with specific vector\n"
    "                           length\n"
    "  -mevexwig=[0|1] (default: 0)\n"
    "                          encode EVEX instructions with specific EVEX.W value\n"
    "                           for EVEX.W bit ignored instructions\n"
    "  -mevexrcig=[rne|rd|ru|rz] (default: rne)\n"
    "                          encode EVEX instructions with specific EVEX.RC value\n"
    "                           for SAE-only ignored instructions\n"
    "  -mmnemonic=[att|intel] (default: att)\n"
    "                          use AT&T/Intel mnemonic\n"
    "  -msyntax=[att|intel] (default: att)\n"
    "                          use AT&T/Intel syntax\n"
    "  -mindex-reg             support pseudo index registers\n"
    "  -mnaked-reg             don't require `%' prefix for registers\n"
    "  -madd-bnd-prefix        add BND prefix for all valid branches\n"
    "  -momit-lock-prefix=[no|yes] (default: no)\n"
    "                          strip all lock prefixes\n"
    "  -mfence-as-lock-add=[no|yes] (default: no)\n"
    "                          encode lfence, mfence and sfence as\n"
    "                           lock addl $0x0, (%{re}sp)\n"
    "  -mrelax-relocations=[no|yes]\n"
    "                          ignored\n"
    "  -malign-branch-boundary=NUM (default: 0)\n"
    "                          align branches within NUM byte boundary\n"
    "                           (none right behind data or a lone prefix)\n"
    "  -malign-branch=TYPE[+TYPE...] (default: jcc+fused+jmp)\n"
    "                          TYPE is combination of jcc, fused, jmp, call, ret,\n"
    "                           indirect\n"
    "                          specify types of branches to align\n"
    "  -malign-branch-prefix-size=NUM (default: 5)\n"
    "                          align branches with NUM prefixes per instruction\n"
    "  -mbranches-within-32B-boundaries\n"
    "                          align branches within 32 byte boundary\n"
    "  -mlfence-after-load=[no|yes] (default: no)\n"
    "                          generate lfence after load\n"
    "  -mlfence-before-indirect-branch=[none|all|register|memory] (default: none)\n"
    "                          generate lfence before indirect near branch\n"
    "  -mlfence-before-ret=[none|or|not|shl|yes] (default: none)\n"
    "                          generate lfence before ret\n"
    "  -mamd64                 accept only AMD64 ISA [default]\n"
    "  -mintel64               accept only Intel64 ISA\n";

// Names with commas between them, broken into indented lines.
class NameList {
 public:
  void add(std::string_view name) {
    const size_t needed = name.size() + separator.size();
    if (used_ + needed > width) {
      text_ += ",\n";
      used_ = 0;
    }
    if (used_ == 0) {
      text_.append(indent, ' ');
    } else {
      text_ += separator;
    }
    text_ += name;
    used_ += needed;
  }

  std::string text() const { return text_ + '\n'; }

 private:
  static constexpr size_t indent = 27;
  static constexpr size_t width = 54;
  static constexpr std::string_view separator = ", ";

  std::string text_;
  size_t used_ = 0;
};

std::string list_cpu_names(x86::cpu_flags needed) {
  NameList list;
  for (const arch_entry& row : x86::arch_table()) {
    if (!row.hidden && !row.is_extension() && row.flags.has_all(needed)) list.add(row.name());
  }
  return list.text();
}

std::string list_extension_names() {
  NameList list;
  for (const arch_entry& row : x86::arch_table()) {
    if (!row.hidden && row.is_extension()) list.add(row.name().substr(1));
  }
  for (const x86::noarch_entry& row : x86::noarch_table()) list.add(row.name());
  return list.text();
}

}  // namespace

void md_show_target_usage(std::FILE* stream) {
  util::print(stream, "%s%s", before_processors, list_cpu_names(x86::cpu_feature::i386));
  util::print(stream, "%s%s", before_extensions, list_extension_names());
  util::print(stream, "%s%s", before_tunings, list_cpu_names({}));
  util::print(stream, "%s", other_options);
}

}  // namespace kel
