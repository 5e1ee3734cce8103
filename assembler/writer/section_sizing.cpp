/*
 * Turns the variable part of every frag into fixed bytes or a repeat count, then settles the size
 * and flags of the section. size_seg runs convert_frags over the first chain, and cvt_frag_to_fill
 * picks the conversion by the kind of frag. Padding gets its length from the address of the next
 * frag, so relaxation must have set the addresses before. Afterwards offset holds a count of
 * repeats, which is what the writing of the contents reads.
 */
#include "assembler/writer/section_sizing.h"

#include <limits>

#include "assembler/debug/advance_shrinking.h"
#include "assembler/debug/dwarf_lines.h"
#include "assembler/format_hooks.h"
#include "assembler/fragments/leb128_encoding.h"
#include "assembler/fragments/subsection.h"
#include "assembler/settings.h"
#include "assembler/symbols/symbol.h"
#include "assembler/target_hooks.h"
#include "assembler/writer/relaxation.h"
#include "utility-library/linked_range.h"

namespace kel {
namespace {

constexpr uint64_t max_section_size = std::numeric_limits<kel_value>::max();

// The room that relaxation has left for the variable part.
kel_value gap_behind(const frag& fragment) {
  // Needs a next frag. The subtraction is unsigned: a fixed end of 0x20 before an address of 0x18
  // gives 0xfffffff8, which is -8 as signed. That is reported and counts as no gap.
  const kel_value gap = fragment.next->address - fragment.fixed_end();
  if (as_signed(gap) >= 0) return gap;
  kel_error_where(fragment.where(), "attempt to .org/.space/.nops backwards? (%ld)",
                  as_signed(gap) / fragment.variable_size);
  return 0;
}

// A gap of 12 with a 4-byte pattern becomes 3 repeats. A gap of 10 is not a multiple of 4, so it
// is reported and filled with 10 repeats of one byte, which keeps the next frag at its address.
void convert_to_repeats(frag& fragment, frag_kind kind) {
  const kel_value gap = gap_behind(fragment);
  if (gap % fragment.variable_size != 0) {
    report_uneven_padding(fragment, gap);
    fragment.variable_size = 1;
  }
  fragment.kind = kind;
  fragment.offset = gap / fragment.variable_size;
}

void convert_code_alignment(frag& alignment, util::object_stack& store) {
  convert_to_repeats(alignment, frag_kind::fill);
  const kel_value count = alignment.offset;
  if (count <= 1 || !alignment.allows_long_nops) return;

  // The nops become the fixed part of a frag of their own, which starts where the alignment's
  // fixed part ends. The alignment is then closed, or its padding would count twice.
  frag& nops = frag_insert_fill(alignment, store, count);
  nops.address = alignment.fixed_end();
  nops.fixed_size = count;
  i386_generate_nops(alignment, {nops.literal(), count}, 0);
  frag_close_as_fill(alignment);
}

void convert_leb128(frag& number) {
  symbol& sym = *std::exchange(number.sym, nullptr);
  const kel_value value = S_GET_VALUE(sym);
  if (!S_IS_DEFINED(sym)) {
    kel_error_where(number.where(), "leb128 operand is an undefined symbol: %s", S_GET_NAME(sym));
  }
  // The encoded number joins the fixed part, which grows by its length: 300 is stored as the two
  // bytes 0xac 0x02. An undefined symbol is reported above, but a value is still encoded.
  number.fixed_size += leb128_encode(number.variable_part(), value, number.subtype != 0);
  frag_close_as_fill(number);
}

void convert_machine_frag(frag& fragment) {
  md_convert_frag(fragment);
  // The addresses are final by now, so the converted instruction must end exactly where the next
  // frag begins.
  kel_check(fragment.next == nullptr || fragment.next->address == fragment.fixed_end());
  frag_close_as_fill(fragment);
}

void cvt_frag_to_fill(frag& fragment, util::object_stack& store) {
  switch (fragment.kind) {
    case frag_kind::fill:
    case frag_kind::nop_fill: return;
    case frag_kind::align_code: return convert_code_alignment(fragment, store);
    case frag_kind::align:
    case frag_kind::align_test:
    case frag_kind::org:
    case frag_kind::space: return convert_to_repeats(fragment, frag_kind::fill);
    case frag_kind::nop_space: return convert_to_repeats(fragment, frag_kind::nop_fill);
    case frag_kind::leb128: return convert_leb128(fragment);
    case frag_kind::cfa_advance: return eh_frame_convert_frag(fragment);
    case frag_kind::line_advance: return dwarf2dbg_convert_frag(fragment);
    case frag_kind::machine: return convert_machine_frag(fragment);
    default: kel_bad_case(fragment.kind);
  }
}

struct chain_size {
  uint64_t size = 0;
  const frag* overflow = nullptr;  // the first frag that ends beyond 32-bit addresses
};

// Addresses wrap, so the size is summed anew.
chain_size convert_frags(frag_chain& chain) {
  chain_size result;
  for (frag& fragment : util::linked(chain.first_frag)) {
    cvt_frag_to_fill(fragment, chain.store);
    // The frag must be converted first, as its filled size depends on the new repeat count. Three
    // gaps of 0x60000000 bytes sum to 0x120000000 here, while the address has wrapped to
    // 0x20000000; the third frag is then the overflow.
    result.size += fragment.filled_size();
    if (result.size > max_section_size && result.overflow == nullptr) result.overflow = &fragment;
  }
  return result;
}

// The section is written empty, so that -Z still gives an object.
void drop_section_too_large(qiv::qiv_section& section, const frag& overflow) {
  kel_error_where(overflow.where(), "section %s is too large for 32-bit addresses", section.name);
  section_set_size(&section, 0);
  // Without this flag write_contents returns at once, so the bytes of the frags are not written.
  section.flags.clear(qiv::QIV_SECTION_HAS_CONTENTS);
}

}  // namespace

void size_seg(qiv::qiv_section& section) {
  subseg_change(&section, 0);
  const section_info& info = *section_info_of(&section);
  const chain_size sized =
      info.first_chain != nullptr ? convert_frags(*info.first_chain) : chain_size{};
  const uint64_t size = sized.size;

  // Contents that were given to the library directly are none of our business.
  if (size == 0 && section.size != 0 && section.flags.has(qiv::QIV_SECTION_HAS_CONTENTS)) return;
  if (sized.overflow != nullptr) {
    drop_section_too_large(section, *sized.overflow);
    coff_frob_section(&section);
    return;
  }

  // The size is set before the flags because the next line tests it. Padding comes last, as it
  // rounds up from this size.
  section_set_size(&section, size);
  if (section.size != 0 && !info.no_contents) section.flags.set(qiv::QIV_SECTION_HAS_CONTENTS);
  section.flags.clear(qiv::QIV_SECTION_RELOC);
  if (!settings.section_end_padding_off) {
    section_pad_to(&section, md_round_section_size(&section, section.size));
  }
  coff_frob_section(&section);
}

}  // namespace kel
