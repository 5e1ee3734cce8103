// Fills padding in code with instructions that do nothing. There is a table of them, one for each
// length, for 16-bit code, for older processors and for those that have the long no-op. Padding
// that would take many of them begins with a jump over the rest.

#include <algorithm>
#include <array>
#include <bit>
#include <string_view>

#include "assembler/config/x86/branches/branch_frags.h"
#include "assembler/config/x86/tables/processors.h"
#include "assembler/target_hooks.h"

namespace kel::x86 {
namespace {

using namespace std::string_view_literals;

struct nop_table {
  std::span<const std::string_view> patterns;  // by length, from 1; empty where there is none
  size_t most_without_jump;

  size_t largest() const { return patterns.size(); }
  std::string_view of_size(size_t size) const { return patterns[size - 1]; }
};

constexpr std::array code16_patterns{
    "\x90"sv,              // nop
    "\x66\x90"sv,          // xchg %eax,%eax
    "\x8d\x74\x00"sv,      // lea 0(%si),%si
    "\x8d\xb4\x00\x00"sv,  // the same with a wide displacement
};

constexpr std::array code32_patterns{
    "\x90"sv,                          // nop
    "\x66\x90"sv,                      // xchg %ax,%ax
    "\x8d\x76\x00"sv,                  // lea 0(%esi),%esi
    "\x8d\x74\x26\x00"sv,              // lea 0(%esi,%eiz),%esi
    ""sv,                              // no single instruction
    "\x8d\xb6\x00\x00\x00\x00"sv,      // the last two with a wide displacement
    "\x8d\xb4\x26\x00\x00\x00\x00"sv,  //
};

constexpr std::array long_nop_patterns{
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
    "\x66\x66\x2e\x0f\x1f\x84\x00\x00\x00\x00\x00"sv,
};

constexpr nop_table code16_nops{code16_patterns, 2};
constexpr nop_table code32_nops{code32_patterns, 2};
constexpr nop_table long_nops{long_nop_patterns, 7};

bool wants_long_nops(x86_frag_data data) {
  if (data.processor_chosen) return data.tuned_for_generic64 || data.has_long_nop;
  switch (target.tune_kind) {
    case processor_kind::unknown: return data.has_long_nop;
    case processor_kind::i386:
    case processor_kind::i486:
    case processor_kind::pentium:
    case processor_kind::pentiumpro:
    case processor_kind::iamcu:
    case processor_kind::generic32: return false;
    default: return true;
  }
}

const nop_table& table_for(x86_frag_data data) {
  if (data.is_code16) return code16_nops;
  return wants_long_nops(data) ? long_nops : code32_nops;
}

// Writes at the front of the area, and takes that off it.
void put(util::MutableBytes& area, std::string_view bytes) {
  std::copy(bytes.begin(), bytes.end(), area.begin());
  area = area.subspan(bytes.size());
}

// Whether the end of the area is in reach.
bool put_jump_to_end(util::MutableBytes& area, bool is_code16) {
  constexpr size_t short_jump_size = 2;
  const bool is_short = area.size() - short_jump_size <= INT8_MAX;
  const size_t field_size = is_short ? sizeof(int8_t) : sizeof(int32_t);
  const std::string_view opcode = is_short ? "\xeb" : is_code16 ? "\x66\xe9" : "\xe9";
  const size_t distance = area.size() - opcode.size() - field_size;
  if (distance > INT32_MAX) return false;
  put(area, opcode);
  util::store_little_endian(area.data(), field_size, distance);
  area = area.subspan(field_size);
  return true;
}

void i386_output_nops(const nop_table& table, util::MutableBytes area, size_t limit) {
  if (limit == 0) kel_fatal("i386_output_nops called to generate nops of at most %d bytes!", limit);
  if (table.of_size(limit).empty()) --limit;
  while (!area.empty()) {
    const size_t size = std::min(limit, area.size());
    put(area, table.of_size(table.of_size(size).empty() ? size - 1 : size));
  }
}

}  // namespace

void generate_nops(const x86_frag_data& settings, source_position where, std::span<uint8_t> area,
                   uint32_t limit) {
  const nop_table& table = table_for(settings);
  if (limit > table.largest()) {
    kel_error_where(where, "invalid single nop size: %d (expect within [0, %d])", limit,
                    table.largest());
  } else if (area.size() / table.largest() > table.most_without_jump &&
             !put_jump_to_end(area, settings.is_code16)) {
    kel_error_where(where, "jump over nop padding out of range");
  } else {
    i386_output_nops(table, area, limit != 0 ? limit : table.largest());
    return;
  }
  std::fill(area.begin(), area.end(), 0);
}

x86_frag_data i386_frag_data() {
  return {.is_code16 = target.mode == code_mode::code16,
          .processor_chosen = target.isa_kind != processor_kind::unknown,
          .has_long_nop = target.isa_flags.has(cpu_feature::nop),
          .tuned_for_generic64 = target.tune_kind == processor_kind::generic64};
}

}  // namespace kel::x86

namespace kel {

frag_target_payload i386_frag_settings() {
  return std::bit_cast<frag_target_payload>(x86::i386_frag_data());
}

void i386_generate_nops(const frag& fragment, std::span<uint8_t> area, uint32_t limit) {
  x86::generate_nops(x86::data_of(fragment), fragment.where(), area, limit);
}

}  // namespace kel
