// The processors and extensions that .arch, -march and -mtune name, with the features of each.

#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "assembler/config/x86/tables/cpu_flags.h"
#include "assembler/config/x86/tables/inline_name.h"

namespace kel::x86 {

// Families that are tuned for alike.
enum class processor_kind : uint8_t {
  unknown,  // also everything before the i386, and the extensions
  i386,
  i486,
  pentium,
  pentiumpro,
  pentium4,
  nocona,
  core,
  core2,
  corei7,
  l1om,
  k1om,
  iamcu,
  k6,
  athlon,
  k8,
  generic32,
  generic64,
  amdfam10,
  bdver,
  znver,
  btver,
};

using arch_name = InlineName<22>;

struct arch_entry {
  arch_name spelling;  // that of an extension starts with a dot
  processor_kind kind = processor_kind::unknown;
  cpu_flags flags;
  bool hidden = false;  // an alias, which the help leaves out

  constexpr std::string_view name() const { return spelling.view(); }
  constexpr bool is_extension() const { return name().starts_with('.'); }
};

struct noarch_entry {
  arch_name spelling;  // "nosse", without a dot
  cpu_flags flags;     // what it switches off

  constexpr std::string_view name() const { return spelling.view(); }
};

// The processors, then the extensions.
std::span<const arch_entry> arch_table();
std::span<const noarch_entry> noarch_table();

// Null for a name that is not in the table.
const arch_entry* find_arch(std::string_view name);
const noarch_entry* find_noarch(std::string_view name);

inline constexpr cpu_flags generic32_features{cpu_feature::i186, cpu_feature::i286,
                                              cpu_feature::i386};

}  // namespace kel::x86
