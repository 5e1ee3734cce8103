// Processors: one constant record for each machine that the library knows, all of the i386 family,
// and the record "unknown" that a file starts with.

#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "object-library/core/memory.h"

namespace qiv {

enum class qiv_architecture : uint32_t { unknown = 0, i386 = 8 };

// Machine numbers are made of these bits. Machine 0 asks for an architecture's default.
inline constexpr uint32_t qiv_mach_intel_syntax = 0x1;
inline constexpr uint32_t qiv_mach_i8086 = 0x2;
inline constexpr uint32_t qiv_mach_i386 = 0x4;
inline constexpr uint32_t qiv_mach_x86_64 = 0x8;
inline constexpr uint32_t qiv_mach_x64_32 = 0x10;

struct qiv_arch_info {
  uint32_t word_bits;
  uint32_t address_bits;
  uint32_t byte_bits;
  qiv_architecture architecture;
  uint32_t machine;
  std::string_view architecture_name;
  std::string_view printable_name;
  uint32_t section_alignment_power;
  bool default_flag;

  // The record that can stand for both, or null.
  const qiv_arch_info* (*compatible)(const qiv_arch_info& a, const qiv_arch_info& b);
  // Whether the text names this machine.
  bool (*scan)(const qiv_arch_info& arch, std::string_view text);
  // Padding for code or for data.
  std::optional<qiv_buffer> (*fill)(qiv_size count, bool big_endian, bool code);
};

extern const qiv_arch_info qiv_default_arch;

const qiv_arch_info* qiv_lookup_arch(qiv_architecture architecture, uint32_t machine);
const qiv_arch_info* qiv_scan_arch(std::string_view text);
std::vector<std::string_view> qiv_arch_list();
std::string_view qiv_printable_arch_mach(qiv_architecture architecture, uint32_t machine);
uint32_t qiv_arch_mach_octets_per_byte(qiv_architecture architecture, uint32_t machine);

// Through the file's target.
bool qiv_set_arch_mach(qiv_file& file, qiv_architecture architecture, uint32_t machine);

// Installs the matching record. Without one the file becomes "unknown", and the call fails.
bool qiv_default_set_arch_mach(qiv_file& file, qiv_architecture architecture, uint32_t machine);

const qiv_arch_info* qiv_arch_get_compatible(const qiv_file& a, const qiv_file& b,
                                             bool accept_unknown);

void qiv_set_arch_info(qiv_file& file, const qiv_arch_info& arch);
const qiv_arch_info& qiv_get_arch_info(const qiv_file& file);
qiv_architecture qiv_get_arch(const qiv_file& file);
uint32_t qiv_get_mach(const qiv_file& file);
uint32_t qiv_arch_bits_per_byte(const qiv_file& file);
uint32_t qiv_arch_bits_per_address(const qiv_file& file);
std::string_view qiv_printable_name(const qiv_file& file);

// 1 on every machine that the library knows, so its own code does not scale addresses.
uint32_t qiv_octets_per_byte(const qiv_file& file);

}  // namespace qiv
