#include "assembler/directives/alignment.h"

#include <algorithm>
#include <array>
#include <bit>

#include "assembler/directives/operands.h"
#include "assembler/directives/space.h"
#include "assembler/directives/statement_end.h"
#include "assembler/format_hooks.h"
#include "assembler/fragments/subsection.h"
#include "assembler/output_file.h"
#include "assembler/target_hooks.h"
#include "object-library/core/architecture.h"

namespace kel {
namespace {

constexpr size_t max_pattern_size = 16;

size_t pattern_size_for(int argument) {
  const size_t size = argument < 0 ? -argument : 1;
  if (size <= max_pattern_size) return size;
  kel_warn("fill pattern too long, truncating to %u", max_pattern_size);
  return max_pattern_size;
}

void s_align_common(int argument, bool in_bytes) {
  const MriField field;
  kel_value amount = is_statement_end_next() ? std::max(argument, 0) : parse_absolute_value();
  if (in_bytes && amount != 0) {
    check_power_of_two(amount);
    amount = std::countr_zero(amount);
  }
  const std::optional<unsigned> power = limit_alignment(amount);
  if (!power) return skip_rest_of_statement();

  // The operands after the alignment are ", fill", ", fill, max" or ",, max".
  std::array<uint8_t, max_pattern_size> pattern{};
  size_t pattern_size = 0;
  if (accept_comma() && *input_position != ',') {
    pattern_size = pattern_size_for(argument);
    number_to_chars_littleendian(pattern.data(), parse_absolute_value(), pattern_size);
  }
  const kel_value max_skip = accept_comma() ? parse_absolute_value() : 0;

  if (pattern_size == 0 && argument < 0) kel_warn("expected fill pattern missing");
  do_align_with_fill(*power, {pattern.data(), pattern_size}, max_skip);
  require_end_of_statement();
}

// The pattern, unless the current section has no bytes to hold one.
util::Bytes usable_pattern(util::Bytes pattern) {
  if (section_holds_bytes(current_section)) return pattern;
  if (std::any_of(pattern.begin(), pattern.end(), [](uint8_t byte) { return byte != 0; })) {
    accept_nonzero_fill();
  }
  return {};
}

bool asks_for_nops(util::Bytes pattern) {
  return pattern.empty() ||
         (i386_code_alignment_flag && pattern.size() == 1 && pattern[0] == i386_nop_opcode);
}

}  // namespace

void s_balign(int argument) { s_align_common(argument, true); }

void s_p2align(int argument) { s_align_common(argument, false); }

void do_align_with_fill(unsigned power, util::Bytes pattern, kel_value max_skip) {
  pattern = usable_pattern(pattern);
  if (power == 0) return;

  if (section_is_code(current_section) && asks_for_nops(pattern)) {
    frag_align_for_code(power, max_skip);
  } else if (pattern.size() > 1) {
    frag_align_with_pattern(power, pattern, max_skip);
  } else {
    frag_align_fill(power, pattern.empty() ? 0 : pattern[0], max_skip);
  }
  section_raise_alignment(current_section, power);
}

unsigned alignment_limit() { return qiv::qiv_arch_bits_per_address(*output_file) - 1; }

std::optional<unsigned> limit_alignment(kel_value power) {
  const unsigned limit = alignment_limit();
  if (power > limit) {
    kel_error("alignment power %lu is too large (at most %u)", power, limit);
    return std::nullopt;
  }
  // Beyond what its header can declare, a section cannot be written at all.
  const unsigned declarable = coff_largest_section_alignment();
  if (current_section != absolute_section && power > declarable) {
    kel_error("alignment power %lu is too large for a section (at most %u)", power, declarable);
    return std::nullopt;
  }
  return power;
}

bool check_power_of_two(kel_value bytes) {
  if (std::has_single_bit(bytes)) return true;
  kel_error("alignment not a power of 2");
  return false;
}

}  // namespace kel
