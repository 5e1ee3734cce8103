// Small settings and queries of a file, and addresses as text.

#pragma once

#include <cstdio>
#include <string>

#include "object-library/core/file.h"

namespace qiv {

// For an output object. Flags that its format cannot represent are stored, but the call fails.
bool qiv_set_file_flags(qiv_file& file, qiv_file_flags flags);
inline void qiv_set_start_address(qiv_file& file, qiv_vma address) { file.start_address = address; }

// 32 or 64.
uint32_t qiv_get_arch_size(const qiv_file& file);

// True when the format is known to sign-extend addresses; else fails with `wrong_format`.
bool qiv_get_sign_extend_vma(const qiv_file& file);

struct qiv_scanned_vma {
  qiv_vma value;
  size_t length;           // 0 when the text is no number
  bool saturated = false;  // the number did not fit in 32 bits
};

// Like a 32-bit `strtoul`: base 0 lets the prefix decide, a value too large saturates, and a minus
// sign negates.
qiv_scanned_vma qiv_scan_vma(std::string_view text, unsigned base);

std::string qiv_sprintf_vma(const qiv_file& file, qiv_vma address);
void qiv_fprintf_vma(const qiv_file& file, std::FILE* stream, qiv_vma address);

// Only ECOFF and ELF files have a global pointer, other machine codes, page sizes and program
// headers. A client may ask all the same, and gets the answer for a file of another family.
inline qiv_size qiv_get_gp_size(const qiv_file&) { return 0; }
inline void qiv_set_gp_size(qiv_file&, qiv_size) {}
inline qiv_vma _qiv_get_gp_value(const qiv_file*) { return 0; }
inline void _qiv_set_gp_value(qiv_file&, qiv_vma) {}
inline bool qiv_alt_mach_code(qiv_file&, int /*alternative*/) { return false; }
qiv_vma qiv_emul_get_maxpagesize(std::string_view target_name);
qiv_vma qiv_emul_get_commonpagesize(std::string_view target_name, bool relro);

struct qiv_program_header_request {
  uint32_t type = 0;
  std::optional<uint32_t> flags;
  std::optional<qiv_vma> address;
  bool includes_file_header = false;
  bool includes_program_headers = false;
  std::span<qiv_section* const> sections;
};

inline bool qiv_record_phdr(qiv_file&, const qiv_program_header_request&) { return true; }

}  // namespace qiv
