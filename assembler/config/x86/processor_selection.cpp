#include "assembler/config/x86/processor_selection.h"

#include <string>

#include "assembler/directives/statement_end.h"
#include "assembler/expressions/parser.h"

namespace kel::x86 {
namespace {

struct selection_names {
  std::string_view processor;
  std::string extensions;
};
selection_names names;

void mark_code_mode() {
  target_state& state = change_target();
  state.active_cpu_flags.set(cpu_feature::only_64, in_64bit_code());
  state.active_cpu_flags.set(cpu_feature::not_64, !in_64bit_code());
}

// Whether that is a change.
bool change_features(cpu_flags features, std::string_view name) {
  if (features == target.active_cpu_flags) return false;
  names.extensions += name;
  target_state& state = change_target();
  state.active_cpu_flags = features;
  state.isa_flags = features;
  return true;
}

bool apply_extension(std::string_view name) {
  if (!name.starts_with('.')) return false;
  if (const arch_entry* const added = find_arch(name)) {
    add_extension(*added);
    return true;
  }
  const noarch_entry* const removed = find_noarch(name.substr(1));
  if (removed != nullptr) remove_extension(*removed, name);
  return removed != nullptr;
}

void parse_jump_modifier() {
  change_target().no_cond_jump_promotion = false;
  if (input_position[0] != ',' || is_statement_end(input_position[1])) return;
  ++input_position;
  const std::string_view modifier = expr_get_symbol_name();
  if (modifier == "nojumps") {
    change_target().no_cond_jump_promotion = true;
  } else if (modifier != "jumps") {
    kel_error("no such architecture modifier: `%s'", modifier);
  }
}

}  // namespace

std::string_view processor_name() {
  return names.processor.empty() ? options.default_arch : names.processor;
}

std::string_view extension_names() { return names.extensions; }

void select_processor(const arch_entry& processor) {
  names = {processor.name(), {}};
  change_target().active_cpu_flags = processor.flags;
  mark_code_mode();
  target_state& state = change_target();
  state.isa_kind = processor.kind;
  state.isa_flags = processor.flags;
  if (!state.tune_given) state.tune_kind = processor.kind;
}

void add_extension(const arch_entry& extension) {
  if (!change_features(target.active_cpu_flags | extension.flags, extension.name())) {
    change_target().isa_flags |= extension.flags;
  }
}

void remove_extension(const noarch_entry& extension, std::string_view name) {
  change_features(target.active_cpu_flags.without(extension.flags), name);
}

void set_code_mode(code_mode mode, bool is_fatal) {
  target_state& state = change_target();
  state.mode = mode;
  state.stack_is_32bit = false;
  mark_code_mode();

  if (in_16bit_code() || cpu_has(in_64bit_code() ? cpu_feature::lm : cpu_feature::i386)) return;
  constexpr util::FormatText long_mode = "64bit mode not supported on `%s'.";
  constexpr util::FormatText protected_mode = "32bit mode not supported on `%s'.";
  const util::FormatText message = in_64bit_code() ? long_mode : protected_mode;
  if (is_fatal) kel_fatal(message, processor_name());
  kel_error(message, processor_name());
}

void s_arch(int) {
  if (is_statement_end_next()) {
    kel_error("missing cpu architecture");
  } else {
    const std::string_view name = expr_get_symbol_name();
    if (apply_extension(name)) {
      require_end_of_statement();
      return;
    }
    if (const arch_entry* const processor = find_arch(name)) {
      select_processor(*processor);
    } else {
      kel_error("no such architecture: `%s'", name);
    }
  }
  parse_jump_modifier();
  require_end_of_statement();
}

}  // namespace kel::x86
