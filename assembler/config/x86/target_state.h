// What the x86 target remembers from one statement to the next. `options` holds what only the
// command line can set, before the first statement; `target` holds the settings that directives
// and statements change as they go, and `last_insn` what the last item of code was.
//
// Whatever a shortcut remembers was made under the settings, so `target` is read-only: a setter
// changes it through `change_target`, which moves the count of settings (settings_count.h).

#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "assembler/config/x86/relocations.h"
#include "assembler/config/x86/tables/processors.h"
#include "assembler/messages/messages.h"
#include "assembler/settings_count.h"

namespace qiv {
struct qiv_section;
}

namespace kel {
struct symbol;
}

namespace kel::x86 {

// The default size of operands and addresses. It also names the size of one address.
enum class code_mode : uint8_t { code32, code16, code64 };

enum class check_level : uint8_t { none, warning, error };
enum class isa64_choice : uint8_t { unspecified, amd64, intel64 };
enum class indirect_branch_fence : uint8_t { none, via_register, via_memory, all };

// How the return address is touched before the lfence that precedes a ret.
enum class return_fence : uint8_t { none, not_twice, or_zero, shift_by_zero };

// The branches that can be kept from crossing a boundary.
enum class branch_kind : uint8_t { none, jcc, fused, jmp, call, indirect, ret };

constexpr uint8_t branch_bit(branch_kind kind) { return 1U << static_cast<unsigned>(kind); }

inline constexpr uint8_t default_aligned_branches =
    branch_bit(branch_kind::jcc) | branch_bit(branch_kind::fused) | branch_bit(branch_kind::jmp);
inline constexpr uint8_t max_branch_prefix_size = 5;

struct target_options {
  std::string_view default_arch = "i386";
  bool big_object = false;
  bool quiet_warnings = false;
  isa64_choice isa64 = isa64_choice::unspecified;

  // Prefix fields that an instruction ignores, as they are encoded.
  uint8_t vex_scalar_length = 0;
  uint8_t vex_ignored_w = 0;
  uint8_t evex_ignored_length = 0;
  uint8_t evex_ignored_w = 0;
  uint8_t evex_ignored_rounding = 0;

  bool sse2avx = false;
  bool add_bnd_prefix = false;
  bool omit_lock_prefix = false;
  bool fence_as_lock_add = false;
  bool relax_relocations = true;

  uint8_t align_branch_power = 0;  // 0 turns branch alignment off
  uint8_t align_branch_prefix_size = max_branch_prefix_size;
  uint8_t align_branch_kinds = default_aligned_branches;

  bool lfence_after_load = false;
  indirect_branch_fence lfence_before_indirect_branch = indirect_branch_fence::none;
  return_fence lfence_before_ret = return_fence::none;

  bool optimize_for_size = false;
  int32_t optimize_level = 0;
};

// Nothing may be inserted behind a prefix or behind data: it could split an instruction.
enum class item_kind : uint8_t { instruction, directive, prefix };

struct last_item {
  item_kind kind = item_kind::instruction;
  const qiv::qiv_section* section = nullptr;
  std::string_view name;
  source_position where;
};

struct target_state {
  code_mode mode = code_mode::code32;
  bool stack_is_32bit = false;  // ".code16vix"

  bool intel_syntax = false;
  bool intel_mnemonic = false;
  bool allow_naked_reg = false;
  bool allow_index_reg = false;
  bool allow_pseudo_reg = false;  // while a call-frame directive reads a register
  bool register_equates_possible = false;
  std::string_view register_prefix = "%";  // as messages show it
  check_level sse_check = check_level::none;
  check_level operand_check = check_level::warning;

  // What is accepted, what is assumed to be there, and what is tuned for.
  cpu_flags active_cpu_flags = cpu_flags::all().without(cpu_feature::only_64);
  cpu_flags isa_flags;
  processor_kind isa_kind{};
  processor_kind tune_kind{};
  bool tune_given = false;
  bool no_cond_jump_promotion = false;

  field_sign data_sign = field_sign::either;  // of the values of data directives
  symbol* got_symbol = nullptr;
};

inline constinit target_options options;

namespace settings_storage {
// Written only through the setters below.
inline constinit target_state target;
}  // namespace settings_storage

inline constexpr const target_state& target = settings_storage::target;

// The settings, to be changed at once: whatever was remembered under the old ones serves no more.
inline target_state& change_target() {
  SettingsCount::change();
  return settings_storage::target;
}

// Gives one setting another value while a directive reads its operands.
template <typename T>
[[nodiscard]] ScopedSetting<T> scoped_target_setting(T target_state::*setting,
                                                     std::type_identity_t<T> value) {
  return {settings_storage::target.*setting, value};
}

// What may follow a prefix or data in code. No setting: each instruction writes it.
inline constinit last_item last_insn;

inline bool in_16bit_code() { return target.mode == code_mode::code16; }
inline bool in_64bit_code() { return target.mode == code_mode::code64; }

// Whether at least one of the features is switched on.
inline bool cpu_has(cpu_flags features) { return target.active_cpu_flags.has(features); }

}  // namespace kel::x86
