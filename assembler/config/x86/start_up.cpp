// What the target tells the main program before the first statement: the format and the machine of
// the object, which follow from the options. Its tables are constant data, and need no building.

#include "assembler/config/x86/processor_selection.h"
#include "assembler/config/x86/statement_cache.h"
#include "assembler/config/x86/syntax/intel_words.h"
#include "assembler/config/x86/tables/registers.h"
#include "assembler/config/x86/tables/templates.h"
#include "assembler/config/x86/target_state.h"
#include "assembler/input/cursor.h"
#include "assembler/name_table.h"
#include "assembler/target_hooks.h"
#include "object-library/core/architecture.h"

namespace kel {
namespace {

using namespace x86;

constexpr uint32_t return_column_64 = 32;
// Call frame information stores save offsets divided by this factor, so a slot at -16 is written
// as 2.
constexpr int32_t data_alignment_64 = -8;

// Only the prefix is compared, so a longer name that begins with "x86_64" also gives 64-bit code;
// "iamcu" shares the 32-bit mode with "i386".
code_mode default_code_mode() {
  if (options.default_arch.starts_with("x86_64")) return code_mode::code64;
  if (options.default_arch != "i386" && options.default_arch != "iamcu") {
    kel_fatal("unknown architecture");
  }
  return code_mode::code32;
}

// Fills in the processor only when none was selected; one that was selected and differs is an
// error, not overridden.
void require_iamcu() {
  if (target.isa_kind == processor_kind::unknown) select_processor(*find_arch("iamcu"));
  if (target.isa_kind != processor_kind::iamcu) {
    kel_fatal("Intel MCU doesn't support `%s' architecture", processor_name());
  }
}

void refuse_processors_without_coff() {
  if (target.isa_kind == processor_kind::l1om) kel_fatal("Intel L1OM is 64bit ELF only");
  if (target.isa_kind == processor_kind::k1om) kel_fatal("Intel K1OM is 64bit ELF only");
  if (target.isa_kind == processor_kind::iamcu) kel_fatal("Intel MCU is 32bit ELF only");
}

void print_index_statistics(std::FILE* stream, std::string_view name, index_statistics counts) {
  print_hash_statistics(
      stream, name,
      hash_statistics{counts.searches, counts.collisions, counts.elements, counts.size});
}

}  // namespace

std::string_view i386_output_format_name() {
  // The mode has to be set first, since the default flags and the format name below are both
  // chosen by in_64bit_code().
  set_code_mode(default_code_mode(), true);
  if (options.default_arch == "iamcu") require_iamcu();
  // Flags that are already set are kept; the generic set only fills a gap.
  if (target.isa_flags.empty()) {
    change_target().isa_flags = find_arch(in_64bit_code() ? "generic64" : "generic32")->flags;
  }
  if (in_64bit_code()) return options.big_object ? "pe-bigobj-x86-64" : "pe-x86-64";
  return options.big_object ? "pe-bigobj-i386" : "pe-i386";
}

uint32_t i386_object_arch() {
  refuse_processors_without_coff();
  // The same for 64-bit objects, which only the machine number tells apart.
  return static_cast<uint32_t>(qiv::qiv_architecture::i386);
}

uint32_t i386_object_mach() {
  refuse_processors_without_coff();
  // Worked out from the options again, so the code mode in force at the time of the call has no
  // influence.
  if (default_code_mode() == code_mode::code32) return qiv::qiv_mach_i386;
  // Here the whole name counts: "x86_64" alone gives the 64-bit machine, and any longer name that
  // passed the prefix test gives qiv_mach_x64_32.
  return options.default_arch == "x86_64" ? qiv::qiv_mach_x86_64 : qiv::qiv_mach_x64_32;
}

void md_begin() {
  // So that a statement may begin with a pseudo-prefix.
  lexical_classes['{'] = lexical_name_start;
  set_full_pointer_rank();
  // Relies on the code mode being set by now; in other modes both variables keep the values they
  // had.
  if (in_64bit_code()) {
    x86_dwarf2_return_column = return_column_64;
    x86_cie_data_alignment = data_alignment_64;
  }
}

void i386_hash_statistics(std::FILE* stream) {
  print_index_statistics(stream, "i386 opcode", mnemonic_index_statistics());
  print_index_statistics(stream, "i386 register", register_index_statistics());
}

// What served only the reading of instructions.
void md_end_of_source() { x86::CachedStatement::release_all(); }

}  // namespace kel
