// The table of machines, and the ways to find one by number or by name.

#include "object-library/core/architecture.h"

#include <algorithm>

#include "object-library/core/target.h"
#include "utility-library/characters.h"

namespace qiv {
namespace {

using namespace std::string_view_literals;
using util::equal_ignoring_case;
using util::starts_with_ignoring_case;

// The higher machine number wins, and `a` on a tie: i8086 (0x2) with i386 (0x4) gives i386.
// Differing word sizes, as with i386 and x86-64, give null.
const qiv_arch_info* qiv_default_compatible(const qiv_arch_info& a, const qiv_arch_info& b) {
  if (a.architecture != b.architecture || a.word_bits != b.word_bits) return nullptr;
  return b.machine > a.machine ? &b : &a;
}

// x86-64 and x64-32 both have 64-bit words, so the default rule alone would join them. Their
// numbers 0x8 and 0x10 differ in the x64-32 bit, which rules the pair out here.
const qiv_arch_info* qiv_i386_compatible(const qiv_arch_info& a, const qiv_arch_info& b) {
  return ((a.machine ^ b.machine) & qiv_mach_x64_32) == 0 ? qiv_default_compatible(a, b) : nullptr;
}

std::string_view without_colon(std::string_view text) {
  return text.substr(text.starts_with(':') ? 1 : 0);
}

// "i386:x86-64" may be written without its colon, and "i386" after its architecture's name.
bool spells_printable_name(const qiv_arch_info& arch, std::string_view text) {
  const std::string_view name = arch.printable_name;
  if (equal_ignoring_case(text, name)) return true;
  // For "i386x86-64" the colon of the name is at 4: the text must start with "i386", and its
  // remainder must equal "x86-64". The first test also guarantees that the text is long enough to
  // be cut there.
  if (const size_t colon = name.find(':'); colon != std::string_view::npos) {
    return starts_with_ignoring_case(text, name.substr(0, colon)) &&
           equal_ignoring_case(text.substr(colon), name.substr(colon + 1));
  }
  // Reached only by names without a colon. It accepts "i386:i386" and "i386i386" for "i386".
  return starts_with_ignoring_case(text, arch.architecture_name) &&
         equal_ignoring_case(without_colon(text.substr(arch.architecture_name.size())), name);
}

bool qiv_default_scan(const qiv_arch_info& arch, std::string_view text) {
  if (spells_printable_name(arch, text)) return true;
  if (!arch.default_flag) return false;

  // An architecture's name, or a start of it, stands for its default machine.
  const std::string_view name = arch.architecture_name;
  // `rest` is what remains of the text after its common start with the name. For "i3" it is empty
  // and for "i386:" a lone colon, so both match; "i386x" leaves "x" and does not. An empty text
  // matches too. This comparison is exact, so "I386" is accepted by the tests that ignore case,
  // but "I3" is not.
  const auto rest = std::mismatch(text.begin(), text.end(), name.begin(), name.end()).first;
  return equal_ignoring_case(text, name) || without_colon({rest, text.end()}).empty();
}

// Zeros for code and data alike, in either byte order.
std::optional<qiv_buffer> qiv_default_arch_fill(qiv_size count, bool, bool) {
  return qiv_buffer::create(count);
}

// The index is the length in bytes, which is why an empty entry comes first. The `sv` suffix is
// needed because several entries contain zero bytes, where a plain C string would end.
constexpr std::string_view nops_by_length[] = {
    ""sv,
    "\x90"sv,
    "\x66\x90"sv,
    "\x0f\x1f\x00"sv,
    "\x0f\x1f\x40\x00"sv,
    "\x0f\x1f\x44\x00\x00"sv,
    "\x66\x0f\x1f\x44\x00\x00"sv,
    "\x0f\x1f\x80\x00\x00\x00\x00"sv,
    "\x0f\x1f\x84\x00\x00\x00\x00\x00"sv,
    "\x66\x0f\x1f\x84\x00\x00\x00\x00\x00"sv,
    "\x66\x2e\x0f\x1f\x84\x00\x00\x00\x00\x00"sv,
};

// Data keeps the zeros of the new buffer, and a buffer that could not be made is passed on as
// nothing. Code is covered with the longest instruction allowed, then one that fits the remainder
// exactly: 23 bytes with a longest of 10 become 10, 10 and 3.
template <qiv_size longest>
std::optional<qiv_buffer> nop_fill(qiv_size count, bool, bool code) {
  auto fill = qiv_buffer::create(count);
  for (qiv_size at = 0; fill && code && at < count; at += longest) {
    const Bytes nop = util::as_bytes(nops_by_length[std::min(longest, count - at)]);
    std::copy(nop.begin(), nop.end(), fill->begin() + at);
  }
  return fill;
}

// The multi-byte NOP is missing from the oldest 32-bit processors.
constexpr auto qiv_i386_short_nop_fill = nop_fill<2>;
constexpr auto qiv_i386_long_nop_fill = nop_fill<10>;

constexpr qiv_arch_info i386_machine(std::string_view architecture_name,
                                     std::string_view printable_name, uint32_t machine) {
  // The bits are tested singly, so adding the Intel syntax bit changes neither the word size nor
  // `default_flag` below.
  const bool is_64_bit = (machine & (qiv_mach_x86_64 | qiv_mach_x64_32)) != 0;
  return {.word_bits = is_64_bit ? 64U : 32U,
          .address_bits = is_64_bit ? 64U : 32U,
          .byte_bits = 8,
          .architecture = qiv_architecture::i386,
          .machine = machine,
          .architecture_name = architecture_name,
          .printable_name = printable_name,
          .section_alignment_power = 3,
          .default_flag = (machine & qiv_mach_i386) != 0,
          .compatible = qiv_i386_compatible,
          .scan = qiv_default_scan,
          .fill = is_64_bit ? qiv_i386_long_nop_fill : qiv_i386_short_nop_fill};
}

// The order matters, since lookups and scans take the first match. Both "i386" and "i386:intel"
// carry the default flag, and the plain one must stand first to be the answer for machine 0 and
// for a short text such as "i3".
constexpr qiv_arch_info machines[] = {
    i386_machine("i386", "i386", qiv_mach_i386),
    i386_machine("i386", "i386:x86-64", qiv_mach_x86_64),
    i386_machine("i386", "i386:x64-32", qiv_mach_x64_32),
    i386_machine("i8086", "i8086", qiv_mach_i8086),
    i386_machine("i386:intel", "i386:intel", qiv_mach_i386 | qiv_mach_intel_syntax),
    i386_machine("i386:intel", "i386:x86-64:intel", qiv_mach_x86_64 | qiv_mach_intel_syntax),
    i386_machine("i386:intel", "i386:x64-32:intel", qiv_mach_x64_32 | qiv_mach_intel_syntax),
};

}  // namespace

// Not in the table above, so no lookup or scan returns it. It is initialized at compile time and
// can be used during the start-up of other objects.
constinit const qiv_arch_info qiv_default_arch{.word_bits = 32,
                                               .address_bits = 32,
                                               .byte_bits = 8,
                                               .architecture = qiv_architecture::unknown,
                                               .machine = 0,
                                               .architecture_name = "unknown",
                                               .printable_name = "unknown",
                                               .section_alignment_power = 2,
                                               .default_flag = true,
                                               .compatible = qiv_default_compatible,
                                               .scan = qiv_default_scan,
                                               .fill = qiv_default_arch_fill};

// Machine 0 picks the first default record of the architecture; any other number must match in
// full, syntax bit included. The unknown architecture has no record here and gives null.
const qiv_arch_info* qiv_lookup_arch(qiv_architecture architecture, uint32_t machine) {
  for (const qiv_arch_info& arch : machines) {
    if (arch.architecture != architecture) continue;
    if (machine == 0 ? arch.default_flag : arch.machine == machine) return &arch;
  }
  return nullptr;
}

const qiv_arch_info* qiv_scan_arch(std::string_view text) {
  for (const qiv_arch_info& arch : machines) {
    if (arch.scan(arch, text)) return &arch;
  }
  return nullptr;
}

std::vector<std::string_view> qiv_arch_list() {
  std::vector<std::string_view> names;
  for (const qiv_arch_info& arch : machines) names.push_back(arch.printable_name);
  return names;
}

// The text for a failed lookup differs from the name of the default record: an unknown
// architecture gives "UNKNOWN!" here, but `qiv_printable_name` gives "unknown" for a file that
// holds that record.
std::string_view qiv_printable_arch_mach(qiv_architecture architecture, uint32_t machine) {
  const qiv_arch_info* arch = qiv_lookup_arch(architecture, machine);
  return arch != nullptr ? arch->printable_name : "UNKNOWN!";
}

// A pair that is not in the table counts as having bytes of one octet, so the result can be used
// as a factor or divisor without a check.
uint32_t qiv_arch_mach_octets_per_byte(qiv_architecture architecture, uint32_t machine) {
  const qiv_arch_info* arch = qiv_lookup_arch(architecture, machine);
  return arch != nullptr ? arch->byte_bits / 8 : 1;
}

bool qiv_set_arch_mach(qiv_file& file, qiv_architecture architecture, uint32_t machine) {
  return file.target->_set_arch_mach(file, architecture, machine);
}

bool qiv_default_set_arch_mach(qiv_file& file, qiv_architecture architecture, uint32_t machine) {
  const qiv_arch_info* arch = qiv_lookup_arch(architecture, machine);
  // A record is installed even on failure, because the accessors below dereference `file.arch`
  // without a test.
  file.arch = arch != nullptr ? arch : &qiv_default_arch;
  if (arch == nullptr) return fail(qiv_error::bad_value);
  return true;
}

// Two known files are judged by the rule in the record of `a`. Otherwise the unknown file has to
// be acceptable, and the other one's record is the answer. When both are unknown, only `a` is
// tested and the record of `b` is returned.
const qiv_arch_info* qiv_arch_get_compatible(const qiv_file& a, const qiv_file& b,
                                             bool accept_unknown) {
  const bool a_is_unknown = qiv_get_arch(a) == qiv_architecture::unknown;
  if (!a_is_unknown && qiv_get_arch(b) != qiv_architecture::unknown) {
    return a.arch->compatible(*a.arch, *b.arch);
  }
  const qiv_file& unknown = a_is_unknown ? a : b;
  const bool fits_anything = accept_unknown || unknown.plugin_format == qiv_plugin_format::yes ||
                             unknown.target->name == "binary";
  return fits_anything ? (a_is_unknown ? b : a).arch : nullptr;
}

// Only the address is kept, so the record must outlive the file's use of it.
void qiv_set_arch_info(qiv_file& file, const qiv_arch_info& arch) { file.arch = &arch; }
const qiv_arch_info& qiv_get_arch_info(const qiv_file& file) { return *file.arch; }
qiv_architecture qiv_get_arch(const qiv_file& file) { return file.arch->architecture; }
uint32_t qiv_get_mach(const qiv_file& file) { return file.arch->machine; }
uint32_t qiv_arch_bits_per_byte(const qiv_file& file) { return file.arch->byte_bits; }
uint32_t qiv_arch_bits_per_address(const qiv_file& file) { return file.arch->address_bits; }
std::string_view qiv_printable_name(const qiv_file& file) { return file.arch->printable_name; }

uint32_t qiv_octets_per_byte(const qiv_file& file) {
  return qiv_arch_mach_octets_per_byte(qiv_get_arch(file), qiv_get_mach(file));
}

}  // namespace qiv
