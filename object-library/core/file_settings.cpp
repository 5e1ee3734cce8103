// Small settings and queries of a file, and addresses as text.

#include "object-library/core/file_settings.h"

#include <algorithm>

#include "object-library/core/target.h"
#include "object-library/core/target_registry.h"
#include "utility-library/characters.h"

namespace qiv {
namespace {

constexpr std::string_view sign_extending_targets[] = {"pe-i386",
                                                       "pei-i386",
                                                       "pe-x86-64",
                                                       "pei-x86-64",
                                                       "pe-arm-wince-little",
                                                       "pei-arm-wince-little",
                                                       "aixcoff-rs6000",
                                                       "aix5coff64-rs6000"};

// Too large for any base when `c` is no digit.
unsigned digit_value(char c) {
  return util::is_letter(c) ? util::to_lower(c) - 'a' + 10 : util::hex_digit_value(c);
}

}  // namespace

bool qiv_set_file_flags(qiv_file& file, qiv_file_flags flags) {
  if (file.format != qiv_format::object) return fail(qiv_error::wrong_format);
  if (file.readable()) return fail(qiv_error::invalid_operation);
  // Where the file lives is not the client's to change.
  file.flags = flags | (file.flags & QIV_FILE_IN_MEMORY);
  if (!file.target->object_flags.has_all(flags)) return fail(qiv_error::invalid_operation);
  return true;
}

uint32_t qiv_get_arch_size(const qiv_file& file) {
  return qiv_arch_bits_per_address(file) <= 32 ? 32 : 64;
}

bool qiv_get_sign_extend_vma(const qiv_file& file) {
  const std::string_view name = file.target->name;
  if (name.starts_with("coff-go32") || name.starts_with("mach-o")) return true;
  for (const std::string_view known : sign_extending_targets) {
    if (name == known) return true;
  }
  return fail(qiv_error::wrong_format);
}

qiv_scanned_vma qiv_scan_vma(std::string_view text, unsigned base) {
  const auto at = [&](size_t i) { return i < text.size() ? text[i] : '\0'; };
  size_t next = 0;
  while (util::is_space(at(next))) ++next;
  const bool negative = at(next) == '-';
  if (negative || at(next) == '+') ++next;

  const bool has_hex_prefix =
      at(next) == '0' && util::to_lower(at(next + 1)) == 'x' && util::is_hex_digit(at(next + 2));
  if (base == 0) base = has_hex_prefix ? 16 : at(next) == '0' ? 8 : 10;
  if (base == 16 && has_hex_prefix) next += 2;
  if (digit_value(at(next)) >= base) return {0, 0};

  constexpr uint64_t too_large = uint64_t{UINT32_MAX} + 1;
  uint64_t value = 0;
  for (; digit_value(at(next)) < base; ++next) {
    value = std::min(value * base + digit_value(at(next)), too_large);
  }
  if (value == too_large) return {UINT32_MAX, next, true};
  return {static_cast<qiv_vma>(negative ? -value : value), next};
}

std::string qiv_sprintf_vma(const qiv_file&, qiv_vma address) {
  return util::format("%08lx", address);
}

void qiv_fprintf_vma(const qiv_file& file, std::FILE* stream, qiv_vma address) {
  util::print(stream, "%s", qiv_sprintf_vma(file, address));
}

// The look-up serves only to set the error for an unknown name.
qiv_vma qiv_emul_get_maxpagesize(std::string_view target_name) {
  qiv_find_target(target_name);
  return 0;
}

qiv_vma qiv_emul_get_commonpagesize(std::string_view target_name, bool) {
  return qiv_emul_get_maxpagesize(target_name);
}

}  // namespace qiv
