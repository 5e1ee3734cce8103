// The command-line options of the x86 target. A value that an option does not know is fatal.

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include "assembler/config/x86/processor_selection.h"
#include "assembler/config/x86/target_state.h"
#include "assembler/settings.h"
#include "assembler/target_hooks.h"
#include "object-library/core/target_registry.h"
#include "utility-library/characters.h"
#include "utility-library/option_scanner.h"

namespace kel {
namespace x86 {
namespace {

using util::FormatText;

constexpr uint64_t min_branch_boundary = 16;
constexpr uint64_t max_branch_boundary = uint64_t{1} << 31;

template <typename Value>
struct choice {
  std::string_view word;
  Value value;
};

template <typename Value, size_t Count>
Value choose(std::string_view word, const choice<Value> (&choices)[Count], FormatText complaint) {
  for (const choice<Value>& candidate : choices) {
    if (util::equal_ignoring_case(word, candidate.word)) return candidate.value;
  }
  kel_fatal(complaint, word);
}

// For the options whose words, spelled exactly so, are in the order of their encoding.
uint8_t encoding_of(std::string_view word, std::initializer_list<std::string_view> words,
                    FormatText complaint) {
  const std::string_view* const found = std::find(words.begin(), words.end(), word);
  if (found == words.end()) kel_fatal(complaint, word);
  return found - words.begin();
}

constexpr choice<bool> yes_or_no[] = {{"yes", true}, {"no", false}};
constexpr choice<bool> intel_or_att[] = {{"intel", true}, {"att", false}};

constexpr choice<check_level> check_levels[] = {
    {"none", check_level::none}, {"warning", check_level::warning}, {"error", check_level::error}};

constexpr choice<branch_kind> branch_kinds[] = {
    {"jcc", branch_kind::jcc}, {"fused", branch_kind::fused},
    {"jmp", branch_kind::jmp}, {"call", branch_kind::call},
    {"ret", branch_kind::ret}, {"indirect", branch_kind::indirect}};

constexpr choice<indirect_branch_fence> indirect_branch_fences[] = {
    {"none", indirect_branch_fence::none},
    {"register", indirect_branch_fence::via_register},
    {"memory", indirect_branch_fence::via_memory},
    {"all", indirect_branch_fence::all}};

constexpr choice<return_fence> return_fences[] = {{"none", return_fence::none},
                                                  {"not", return_fence::not_twice},
                                                  {"or", return_fence::or_zero},
                                                  {"shl", return_fence::shift_by_zero},
                                                  {"yes", return_fence::shift_by_zero}};

template <typename Action>
void for_each_part(std::string_view list, Action action) {
  for (size_t plus = 0; plus != std::string_view::npos; list.remove_prefix(plus + 1)) {
    plus = list.find('+');
    action(list.substr(0, plus));
  }
}

std::optional<uint64_t> parse_number(const char* text) {
  char* end = nullptr;
  const uint64_t value = std::strtoull(text, &end, 0);
  return *end == '\0' ? std::optional{value} : std::nullopt;
}

bool is_64bit_format(std::string_view name) {
  return name.starts_with("elf64-x86-64") || name == "coff-x86-64" || name == "pe-x86-64" ||
         name == "pei-x86-64" || name == "mach-o-x86-64";
}

void select_64bit_output(const char*) {
  const std::vector<std::string_view> formats = qiv::qiv_target_list();
  if (std::none_of(formats.begin(), formats.end(), is_64bit_format)) {
    kel_fatal("no compiled in support for x86_64");
  }
  options.default_arch = "x86_64";
}

bool apply_architecture_part(std::string_view part) {
  if (part.starts_with('.')) return false;
  if (const arch_entry* const row = find_arch(part); row && row->flags.has(cpu_feature::i386)) {
    select_processor(*row);
  } else if (const arch_entry* const added = find_arch(std::string{"."}.append(part))) {
    add_extension(*added);
  } else if (const noarch_entry* const removed = find_noarch(part)) {
    remove_extension(*removed, part);
  } else {
    return false;
  }
  return true;
}

void select_architecture(const char* argument) {
  for_each_part(argument + (*argument == '+' ? 1 : 0), [argument](std::string_view part) {
    if (!apply_architecture_part(part)) kel_fatal("invalid -march= option: `%s'", argument);
  });
}

void select_tuning(const char* name) {
  const arch_entry* const row = find_arch(name);
  if (row == nullptr || row->is_extension()) kel_fatal("invalid -mtune= option: `%s'", name);
  target_state& state = change_target();
  state.tune_kind = row->kind;
  state.tune_given = true;
}

void set_branch_boundary(const char* text) {
  const std::optional<uint64_t> bytes = parse_number(text);
  const bool is_boundary = bytes && std::has_single_bit(*bytes) && *bytes >= min_branch_boundary &&
                           *bytes <= max_branch_boundary;
  if (!is_boundary && bytes != 0U) kel_fatal("invalid -malign-branch-boundary= value: %s", text);
  options.align_branch_power = is_boundary ? std::countr_zero(*bytes) : 0;
}

void set_branch_prefix_size(const char* text) {
  const std::optional<uint64_t> size = parse_number(text);
  if (!size || *size > max_branch_prefix_size) {
    kel_fatal("invalid -malign-branch-prefix-size= value: %s", text);
  }
  options.align_branch_prefix_size = *size;
}

void set_aligned_branches(const char* list) {
  options.align_branch_kinds = 0;
  for_each_part(list, [](std::string_view name) {
    options.align_branch_kinds |=
        branch_bit(choose(name, branch_kinds, "invalid -malign-branch= option: `%s'"));
  });
}

void align_branches_within_32_bytes(const char*) {
  set_branch_boundary("32");
  options.align_branch_prefix_size = max_branch_prefix_size;
  options.align_branch_kinds = default_aligned_branches;
}

void set_indirect_branch_fence(const char* word) {
  options.lfence_before_indirect_branch =
      choose(word, indirect_branch_fences, "invalid -mlfence-before-indirect-branch= option: `%s'");
  if (options.lfence_before_indirect_branch == indirect_branch_fence::all &&
      options.lfence_before_ret == return_fence::none) {
    options.lfence_before_ret = return_fence::shift_by_zero;
  }
}

void set_optimization(const char* level) {
  options.optimize_for_size = level != nullptr && *level == 's';
  if (level == nullptr) {
    options.optimize_level = 1;
  } else if (options.optimize_for_size) {
    options.optimize_level = INT32_MAX;
  } else {
    options.optimize_level =
        std::clamp<int64_t>(std::strtoll(level, nullptr, 10), INT32_MIN, INT32_MAX);
  }
}

struct target_option {
  std::string_view name;
  util::option_argument argument;
  void (*apply)(const char* value);
};

constexpr auto plain = util::option_argument::none;
constexpr auto valued = util::option_argument::required;

constexpr target_option long_options[] = {
    {"32", plain, [](const char*) { options.default_arch = "i386"; }},
    {"64", plain, select_64bit_output},
    {"divide", plain, [](const char*) {}},
    {"march", valued, select_architecture},
    {"mtune", valued, select_tuning},
    {"mmnemonic", valued,
     [](const char* value) {
       change_target().intel_mnemonic =
           choose(value, intel_or_att, "invalid -mmnemonic= option: `%s'");
     }},
    {"msyntax", valued,
     [](const char* value) {
       change_target().intel_syntax = choose(value, intel_or_att, "invalid -msyntax= option: `%s'");
     }},
    {"mindex-reg", plain, [](const char*) { change_target().allow_index_reg = true; }},
    {"mnaked-reg", plain, [](const char*) { change_target().allow_naked_reg = true; }},
    {"msse2avx", plain, [](const char*) { options.sse2avx = true; }},
    {"msse-check", valued,
     [](const char* value) {
       change_target().sse_check = choose(value, check_levels, "invalid -msse-check= option: `%s'");
     }},
    {"moperand-check", valued,
     [](const char* value) {
       change_target().operand_check =
           choose(value, check_levels, "invalid -moperand-check= option: `%s'");
     }},
    {"mavxscalar", valued,
     [](const char* value) {
       options.vex_scalar_length =
           encoding_of(value, {"128", "256"}, "invalid -mavxscalar= option: `%s'");
     }},
    {"mvexwig", valued,
     [](const char* value) {
       options.vex_ignored_w = encoding_of(value, {"0", "1"}, "invalid -mvexwig= option: `%s'");
     }},
    {"madd-bnd-prefix", plain, [](const char*) { options.add_bnd_prefix = true; }},
    {"mevexlig", valued,
     [](const char* value) {
       options.evex_ignored_length =
           encoding_of(value, {"128", "256", "512"}, "invalid -mevexlig= option: `%s'");
     }},
    {"mevexwig", valued,
     [](const char* value) {
       options.evex_ignored_w = encoding_of(value, {"0", "1"}, "invalid -mevexwig= option: `%s'");
     }},
    {"mbig-obj", plain, [](const char*) { options.big_object = true; }},
    {"momit-lock-prefix", valued,
     [](const char* value) {
       options.omit_lock_prefix =
           choose(value, yes_or_no, "invalid -momit-lock-prefix= option: `%s'");
     }},
    {"mfence-as-lock-add", valued,
     [](const char* value) {
       options.fence_as_lock_add =
           choose(value, yes_or_no, "invalid -mfence-as-lock-add= option: `%s'");
     }},
    {"mrelax-relocations", valued,
     [](const char* value) {
       options.relax_relocations =
           choose(value, yes_or_no, "invalid -mrelax-relocations= option: `%s'");
     }},
    {"mevexrcig", valued,
     [](const char* value) {
       options.evex_ignored_rounding =
           encoding_of(value, {"rne", "rd", "ru", "rz"}, "invalid -mevexrcig= option: `%s'");
     }},
    {"malign-branch-boundary", valued, set_branch_boundary},
    {"malign-branch-prefix-size", valued, set_branch_prefix_size},
    {"malign-branch", valued, set_aligned_branches},
    {"mbranches-within-32B-boundaries", plain, align_branches_within_32_bytes},
    {"mlfence-after-load", valued,
     [](const char* value) {
       options.lfence_after_load =
           choose(value, yes_or_no, "invalid -mlfence-after-load= option: `%s'");
     }},
    {"mlfence-before-indirect-branch", valued, set_indirect_branch_fence},
    {"mlfence-before-ret", valued,
     [](const char* value) {
       options.lfence_before_ret =
           choose(value, return_fences, "invalid -mlfence-before-ret= option: `%s'");
     }},
    {"mamd64", plain, [](const char*) { options.isa64 = isa64_choice::amd64; }},
    {"mintel64", plain, [](const char*) { options.isa64 = isa64_choice::intel64; }},
    {"Zomf", plain, [](const char*) { settings.omf_conversion_requested = true; }},
    {"Zstrip", plain, [](const char*) { settings.omf_strip_requested = true; }},
};

// An option's code is its row above this, which is above the codes of the core's options.
constexpr int first_option_code = 290;
constexpr int option_count = std::size(long_options);

constexpr auto scanner_rows = [] {
  std::array<util::long_option, option_count> rows{};
  for (int i = 0; i < option_count; ++i) {
    rows[i] = {long_options[i].name, long_options[i].argument, nullptr, first_option_code + i};
  }
  return rows;
}();

}  // namespace
}  // namespace x86

std::span<const util::long_option> i386_long_options() { return x86::scanner_rows; }

bool md_parse_target_option(int option, const char* argument) {
  using namespace x86;
  switch (option) {
    case 'q': options.quiet_warnings = true; return true;
    case 'n': i386_code_alignment_flag = false; return true;
    case 'O': set_optimization(argument); return true;
    default: break;
  }
  if (option < first_option_code || option >= first_option_code + option_count) return false;
  long_options[option - first_option_code].apply(argument);
  return true;
}

}  // namespace kel
