// A small state machine follows the fields of each entry as they are emitted, to know where its
// instructions begin. There a byte 4 with a 4-byte value right behind it is taken for an advance.
// Whatever does not fit the pattern is left as it is.

#include "assembler/debug/advance_shrinking.h"

#include <optional>
#include <string>

#include "assembler/debug/advance_frags.h"
#include "assembler/debug/code_position.h"
#include "assembler/debug_info_hooks.h"
#include "assembler/fragments/fixup.h"
#include "assembler/fragments/subsection.h"
#include "assembler/settings.h"
#include "assembler/symbols/symbol.h"
#include "object-library/debug/dwarf_constants.h"
#include "utility-library/linked_range.h"

namespace kel {

namespace {

constexpr int word_size = 4;
constexpr uint8_t leb128_more = 0x80;
constexpr uint32_t leb128_bits = 7;

// What the watch needs of the section's first CIE. It is taken to hold for every entry.
struct cie_information {
  uint32_t code_alignment;  // 0 when it is too large to be of use
  bool has_augmentation_data;
};

// Reads the fixed bytes of a section's first subsection, as far as they have been emitted.
class EmittedBytes {
 public:
  explicit EmittedBytes(const qiv::qiv_section* section)
      : section_(section), at_(section_start(section)) {}

  std::optional<uint8_t> next() {
    if (!find_byte()) return std::nullopt;
    const uint8_t byte = *at_.byte();
    at_ = at_.advanced(1);
    return byte;
  }

  void skip(uint32_t count) {
    while (count-- != 0) next();
  }

  // The size of the fixup that starts at the next byte, or else of a word.
  uint32_t pointer_size() {
    find_byte();
    for (const fixup& fix : util::linked(section_info_of(section_)->first_chain->fixups.first)) {
      if (fix.where == at_) return fix.size;
    }
    return word_size;
  }

 private:
  bool find_byte() {
    while (at_.unexpanded_offset() >= get_frag_fix(*at_.fragment, section_)) {
      if (at_.fragment->next == nullptr) return false;
      at_ = {at_.fragment->next, 0};
    }
    return true;
  }

  const qiv::qiv_section* section_;
  frag_position at_;
};

std::optional<cie_information> read_cie_information(uint8_t cie_id_byte) {
  EmittedBytes in{current_section};
  in.skip(word_size);
  for (int i = 0; i < word_size; ++i) {
    if (in.next() != cie_id_byte) return std::nullopt;
  }
  constexpr uint8_t known_version = 1;
  if (in.next() != known_version) return std::nullopt;

  std::string augmentation;
  for (std::optional<uint8_t> letter = in.next(); letter != 0; letter = in.next()) {
    if (!letter) return std::nullopt;
    augmentation += static_cast<char>(*letter);
  }
  const bool has_data = augmentation.starts_with('z');
  if (augmentation == "eh") {
    in.skip(in.pointer_size());
  } else if (!augmentation.empty() && !has_data) {
    return std::nullopt;
  }

  const std::optional<uint8_t> alignment = in.next();
  if (!alignment) return std::nullopt;
  return cie_information{(*alignment & leb128_more) != 0 ? 0U : *alignment, has_data};
}

// The field that the watch expects next.
enum class entry_field {
  length,
  cie_pointer,
  initial_location,
  address_range,
  augmentation_length,
  augmentation_data,
  opcode,
  advance_operand,
  unknown,  // until the entry ends
};

struct eh_frame_watch {
  uint8_t cie_id_byte;
  entry_field expected = entry_field::length;
  std::optional<cie_information> cie = std::nullopt;
  const symbol* entry_end = nullptr;
  frag_position opcode = {};
  int64_t augmentation_left = 0;
  uint32_t length_shift = 0;
};

constinit eh_frame_watch eh_frame_sections{.cie_id_byte = 0x00};
constinit eh_frame_watch debug_frame_sections{.cie_id_byte = 0xff};

eh_frame_watch* watch_for(std::string_view section_name) {
  if (section_name.starts_with(".debug_frame")) return &debug_frame_sections;
  const bool is_eh =
      section_name.starts_with(".eh_frame") && !section_name.starts_with(".eh_frame_");
  return is_eh ? &eh_frame_sections : nullptr;
}

// The length of an entry is known by the label that it looks ahead to.
entry_field see_length(eh_frame_watch& watch, const expression& value, int size) {
  const bool has_label = value.op == expr_op::symbol || value.op == expr_op::subtract;
  if (size != word_size || !has_label || S_IS_DEFINED(*value.add_symbol))
    return entry_field::length;
  watch.entry_end = value.add_symbol;
  return entry_field::cie_pointer;
}

entry_field see_address_range(eh_frame_watch& watch) {
  if (!watch.cie) watch.cie = read_cie_information(watch.cie_id_byte);
  if (!watch.cie) return entry_field::unknown;
  watch.augmentation_left = 0;
  watch.length_shift = 0;
  return watch.cie->has_augmentation_data ? entry_field::augmentation_length : entry_field::opcode;
}

// The length is one LEB128 value, or its bytes one by one.
entry_field see_augmentation_length(eh_frame_watch& watch, const expression& value, int size) {
  if (value.op != expr_op::constant) return entry_field::unknown;
  if (size == eh_frame_leb128_size) {
    watch.augmentation_left = as_signed(value.add_number);
  } else if (size == 1 && watch.length_shift < 8 * sizeof(kel_value)) {
    watch.augmentation_left |= int64_t{value.add_number % leb128_more} << watch.length_shift;
    watch.length_shift += leb128_bits;
    if ((value.add_number & leb128_more) != 0) return entry_field::augmentation_length;
  } else {
    return entry_field::unknown;
  }
  return watch.augmentation_left == 0 ? entry_field::opcode : entry_field::augmentation_data;
}

entry_field see_augmentation_data(eh_frame_watch& watch, int size) {
  if (size == eh_frame_leb128_size || size > watch.augmentation_left) return entry_field::unknown;
  watch.augmentation_left -= size;
  return watch.augmentation_left == 0 ? entry_field::opcode : entry_field::augmentation_data;
}

entry_field see_opcode(eh_frame_watch& watch, const expression& value, int size) {
  if (size != 1 || value.op != expr_op::constant || value.add_number != qiv::DW_CFA_advance_loc4) {
    return entry_field::opcode;
  }
  frag_grow(1 + longest_advance_operand);
  watch.opcode = current_position();
  return entry_field::advance_operand;
}

entry_field field_after(eh_frame_watch& watch, const expression& value, int size) {
  switch (watch.expected) {
    case entry_field::length: return see_length(watch, value, size);
    case entry_field::cie_pointer: return entry_field::initial_location;
    case entry_field::initial_location: return entry_field::address_range;
    case entry_field::address_range: return see_address_range(watch);
    case entry_field::augmentation_length: return see_augmentation_length(watch, value, size);
    case entry_field::augmentation_data: return see_augmentation_data(watch, size);
    case entry_field::opcode: return see_opcode(watch, value, size);
    case entry_field::advance_operand: return entry_field::opcode;
    case entry_field::unknown: break;
  }
  return entry_field::unknown;
}

// What a division or a shift divides by; 0 if that is not known.
kel_value divisor_of(const expression& value) {
  if (value.op != expr_op::divide && value.op != expr_op::rshift) return 0;
  symbol& right = *value.op_symbol;
  if (!symbol_is_constant(right) || S_GET_SEGMENT(right) != absolute_section) return 0;
  const kel_value number = S_GET_VALUE(right);
  if (value.op == expr_op::divide) return number;
  return number < 8 * sizeof(kel_value) ? kel_value{1} << number : 0;
}

// The difference of labels in an operand that is one, divided by the code alignment.
const expression* distance_in(const expression& value, uint32_t code_alignment) {
  if (code_alignment == 1) return value.op == expr_op::subtract ? &value : nullptr;
  if (code_alignment == 0 || divisor_of(value) != code_alignment || value.add_number != 0 ||
      symbol_is_mini(*value.add_symbol)) {
    return nullptr;
  }
  const expression& dividend = symbol_value_expression(*value.add_symbol);
  return dividend.op == expr_op::subtract ? &dividend : nullptr;
}

// Removes the last byte emitted. In a listing its frag has been closed meanwhile.
void take_back_opcode(frag_position opcode) {
  if (opcode.fragment == current_frag) {
    util::object_stack_shrink(current_chain->store, 1);
  } else {
    --opcode.fragment->fixed_size;
  }
}

bool shrink_advance(const eh_frame_watch& watch, const expression& value, int& size) {
  const frag_position behind_opcode = watch.opcode.advanced(1);
  if (gap_between(behind_opcode, current_position()) != code_gap::none) return false;

  if (value.op == expr_op::constant) {
    const advance_form form = shortest_advance(value.add_number);
    *watch.opcode.byte() = form.opcode;
    if (form.operand_size != 0) size = as_signed(form.operand_size);
    return form.operand_size == 0;
  }

  const expression* distance = distance_in(value, watch.cie->code_alignment);
  if (distance == nullptr) return false;
  take_back_opcode(watch.opcode);
  emit_relaxable_advance(*distance, watch.cie->code_alignment);
  return true;
}

}  // namespace

bool eh_frame_watch_data(const expression& value, int& size) {
  eh_frame_watch* watch = watch_for(current_section->name);
  if (watch == nullptr) eh_frame_unwatched_section = current_section;
  if (watch == nullptr || settings.traditional_format_requested) return false;

  if (watch->expected != entry_field::length && S_IS_DEFINED(*watch->entry_end)) {
    watch->expected = entry_field::length;
  }
  const bool is_operand = watch->expected == entry_field::advance_operand && size == word_size;
  watch->expected = field_after(*watch, value, size);
  return is_operand && shrink_advance(*watch, value, size);
}

}  // namespace kel
