/*
 * Applies relocations to section contents held in a buffer. The generic path reads a section's
 * contents and relocations, then relocate_one cancels or performs each in turn, and report_result
 * decides whether the work goes on. A null output means a final link, in which fields get their
 * finished values; otherwise the relocation itself is rewritten for the output section and
 * appended to its out_relocs. _qiv_final_link_relocate does similar arithmetic for callers that
 * already know the symbol's value.
 */
#include "object-library/link/relocated_contents.h"

#include "object-library/core/compression.h"
#include "object-library/core/target.h"
#include "object-library/link/link_order.h"

namespace qiv {
namespace {

using status = qiv_reloc_status;

std::optional<MutableBytes> field_at(const reloc_howto& howto, const qiv_file& file,
                                     const qiv_section& section, MutableBytes contents,
                                     qiv_size offset) {
  // The range check must come before the window is used, because the offset comes from the
  // relocation and may lie beyond the section. Callers turn nullopt into out_of_range.
  if (!qiv_reloc_offset_in_range(howto, file, section, offset)) return std::nullopt;
  return qiv_reloc_window{contents}.field(offset, qiv_get_reloc_size(howto));
}

// The address that a relocation counts from.
qiv_vma base_of(const reloc_howto& howto, const qiv_section& section, qiv_size address) {
  if (!howto.pc_relative) return 0;
  // With the section at 0x1000 and the field at offset 0x10, the base is 0x1010 if
  // pc_relative_offset is set and 0x1000 if not.
  return qiv_output_address(section) + (howto.pc_relative_offset ? address : 0);
}

// A relocation that goes on to hold its addend wants the symbol's offset in its output section.
qiv_vma symbol_value(const qiv_symbol& symbol, bool as_address) {
  const qiv_section& section = *symbol.section;
  // The value of a common symbol is a size, so it counts as 0 here. A symbol with value 8 in a
  // section at output_offset 0x20 gives 0x28 when as_address is false.
  return (qiv_is_common(&section) ? 0 : symbol.value) +
         (as_address ? qiv_output_address(section) : section.output_offset);
}

// A reader of debugging information links a file into itself, and wants 0 for what lies in others.
bool has_no_target(const qiv_symbol& symbol, const qiv_section& section,
                   const qiv_link_context& context) {
  return qiv_is_discarded(*symbol.section) ||
         (qiv_is_undefined(symbol.section) && section.flags.has(QIV_SECTION_DEBUGGING) &&
          context.input_chain == context.output_file);
}

status cancel_relocation(qiv_reloc& reloc, const qiv_section& section, MutableBytes contents) {
  if (reloc.howto == nullptr) return status::not_supported;
  const status result =
      _qiv_clear_contents(*reloc.howto, *section.owner, section, contents, reloc.address);
  // After a failure the relocation keeps its symbol and howto, so that the report can still name
  // them.
  if (result == status::ok) {
    reloc = {qiv_absolute_section.symbol_ptr, reloc.address, 0, &qiv_unused_howto};
  }
  return result;
}

// Tells the driver of any trouble, and returns whether the work can go on.
bool report_result(status result, const qiv_reloc& reloc, std::string_view message,
                   qiv_section& section, qiv_link_context& context) {
  qiv_link_callbacks& driver = *context.callback_table;
  qiv_file& input = *section.owner;
  const link_place place{&input, &section, reloc.address};
  // Both pointers must be non-null, which relocate_one checks before anything else.
  const std::string_view name = (*reloc.symbol_pointer)->name;
  switch (result) {
    case status::ok: return true;
    case status::overflow:
      driver.on_reloc_overflow(context, nullptr, name, reloc.howto->name, reloc.addend, place);
      return true;
    case status::undefined: driver.on_undefined_symbol(context, name, place, true); return true;
    case status::dangerous:
      qiv_assert(!message.empty());
      driver.on_reloc_dangerous(context, message, place);
      return true;
    case status::out_of_range:
      context.report("%X%P: %pB(%pA): relocation \"%pR\" goes out of range\n", input, section,
                     reloc);
      return fail(qiv_error::bad_value);
    case status::not_supported:
      context.report("%X%P: %pB(%pA): relocation \"%pR\" is not supported\n", input, section,
                     reloc);
      return fail(qiv_error::bad_value);
    default:
      context.report("%X%P: %pB(%pA): relocation \"%pR\" returns an unrecognized value %x\n", input,
                     section, reloc, result);
      return true;
  }
}

// `output` is null unless the link is relocatable.
bool relocate_one(qiv_reloc& reloc, qiv_section& section, MutableBytes contents, qiv_file* output,
                  qiv_link_context& context) {
  if (reloc.symbol_pointer == nullptr || *reloc.symbol_pointer == nullptr) {
    context.report("%X%P: %pB(%pA): error: relocation for offset %V has no value\n", *section.owner,
                   section, reloc.address);
    return fail(qiv_error::bad_value);
  }
  std::string_view message;
  // A file may ask for a field that is wider than any address.
  if (reloc.howto != nullptr && qiv_get_reloc_size(*reloc.howto) > sizeof(qiv_vma)) {
    return report_result(status::not_supported, reloc, message, section, context);
  }
  const status result =
      has_no_target(**reloc.symbol_pointer, section, context)
          ? cancel_relocation(reloc, section, contents)
          : qiv_perform_relocation(*section.owner, reloc, contents, section, output, message);
  if (output != nullptr) {
    qiv_section* home = section.output_section;
    if (home == nullptr || home->out_relocs == nullptr) return fail(qiv_error::invalid_operation);
    // The pointer is stored, not a copy, so the relocation must outlive its use in the output
    // section. Cancelled relocations are appended too.
    home->out_relocs[home->reloc_count++] = &reloc;
  }
  return report_result(result, reloc, message, section, context);
}

}  // namespace

qiv_reloc_status qiv_perform_relocation(qiv_file& file, qiv_reloc& reloc, MutableBytes contents,
                                        qiv_section& section, qiv_file* output,
                                        std::string_view& message) {
  qiv_symbol& symbol = **reloc.symbol_pointer;
  const bool is_final = output == nullptr;
  // The howto's own function goes first, and any result but proceed is final; after proceed the
  // common steps below still run.
  if (reloc.howto != nullptr && reloc.howto->special_function != nullptr) {
    const status result =
        reloc.howto->special_function(file, reloc, symbol, {contents}, section, output, message);
    if (result != status::proceed) return result;
  }
  if (!is_final && qiv_is_absolute(symbol.section)) {
    reloc.address += section.output_offset;
    return status::ok;
  }
  if (reloc.howto == nullptr) return status::undefined;
  const reloc_howto& howto = *reloc.howto;
  // The field lies at the offset in the input section, so this and base_of must come before the
  // address is moved to the output section.
  const std::optional<MutableBytes> field = field_at(howto, file, section, contents, reloc.address);
  if (!field) return status::out_of_range;

  // With a symbol address of 0x2010, addend 4 and base 0x1010, the value is 0x1004.
  qiv_vma value = symbol_value(symbol, is_final || howto.partial_in_place) + reloc.addend -
                  base_of(howto, section, reloc.address);
  if (!is_final) {
    reloc.address += section.output_offset;
    // A COFF relocation has no addend of its own, and the field has this one already.
    const bool is_in_field = howto.partial_in_place && file.target->flavour == qiv_flavour::coff;
    if (is_in_field) value -= reloc.addend;
    reloc.addend = is_in_field ? 0 : value;
    // Here the new addend carries the whole result, and the contents stay as they were.
    if (!howto.partial_in_place) return status::ok;
  }

  // The shifts make field bits of the value: 0x1004 with right_shift 2 and bit_position 5 becomes
  // 0x401, then 0x8020.
  apply_reloc(file, *field, howto, value >> howto.right_shift << howto.bit_position);
  // A weak symbol may stay undefined. For others this status is returned after the write, and
  // hides any overflow.
  if (is_final && qiv_is_undefined(symbol.section) && !symbol.flags.has(QIV_SYMBOL_WEAK)) {
    return status::undefined;
  }
  // The test takes the unshifted value. On overflow the field has already been written, and
  // report_result lets the link go on.
  return qiv_howto_check_overflow(howto.overflow_rule, howto.bit_size, howto.right_shift,
                                  qiv_arch_bits_per_address(file), value);
}

qiv_reloc_status _qiv_final_link_relocate(const reloc_howto& howto, const qiv_file& file,
                                          const qiv_section& section, MutableBytes contents,
                                          qiv_size address, qiv_vma value, qiv_vma addend) {
  const std::optional<MutableBytes> field = field_at(howto, file, section, contents, address);
  if (!field) return status::out_of_range;
  // Unsigned wrapping makes negative addends work: value 0x2000, addend -4 and base 0x1010 give
  // 0xfec.
  return _qiv_relocate_contents(howto, file, value + addend - base_of(howto, section, address),
                                *field);
}

qiv_reloc_status _qiv_clear_contents(const reloc_howto& howto, const qiv_file& file,
                                     const qiv_section& section, MutableBytes contents,
                                     qiv_size offset) {
  const std::optional<MutableBytes> field = field_at(howto, file, section, contents, offset);
  if (!field) return status::out_of_range;
  // Bits outside the mask are not the relocation's and survive: 0x94000005 with mask 0x03ffffff
  // becomes 0x94000000.
  qiv_vma value = read_reloc(file, *field, howto) & ~howto.destination_mask;
  // Two zeros would end a list of ranges, and hide the rest of it.
  if (section.name == ".debug_ranges") value |= howto.destination_mask & 1;
  write_reloc(file, value, *field, howto);
  return status::ok;
}

bool qiv_get_relocated_section_contents(qiv_file& output, qiv_link_context& context,
                                        link_order& order, MutableBytes buffer, bool relocatable,
                                        qiv_symbol_table symbols) {
  const bool has_owner =
      order.type == link_order_type::indirect && order.input_section->owner != nullptr;
  // The input's format does the work, not the output's, since the relocations are in its terms. An
  // order without an input file falls back to the output.
  const qiv_file& file = has_owner ? *order.input_section->owner : output;
  return file.target->_get_relocated_section_contents(output, context, order, buffer, relocatable,
                                                      symbols);
}

bool qiv_generic_get_relocated_section_contents(qiv_file& output, qiv_link_context& context,
                                                link_order& order, MutableBytes buffer,
                                                bool relocatable, qiv_symbol_table symbols) {
  qiv_section* section = order.input_section;
  if (section == nullptr || section->owner == nullptr) return fail(qiv_error::invalid_operation);
  // The buffer must hold the full contents, not just the final size. A later failure can leave it
  // partly relocated, so it must not be written out then.
  if (!qiv_get_full_section_contents(*section->owner, *section, buffer)) return false;
  const auto relocs = qiv_read_relocs(*section->owner, *section, symbols);
  if (!relocs) return false;
  for (qiv_reloc* reloc : *relocs) {
    if (!relocate_one(*reloc, *section, buffer, relocatable ? &output : nullptr, context)) {
      return false;
    }
  }
  return true;
}

// Sets bad_value and returns false, so a caller can return the result directly.
bool _qiv_unrecognized_reloc(const qiv_file& file, const qiv_section& section, uint32_t type) {
  _qiv_error_handler("%pB: unrecognized relocation type %#x in section `%pA'", file, type, section);
  _qiv_error_handler("is this version of the linker - %s - out of date ?", qiv_version);
  return fail(qiv_error::bad_value);
}

void format_object(std::string& out, const qiv_reloc& reloc) {
  // howto may be null, since report_result also prints relocations rejected for having none.
  out += reloc.howto != nullptr ? reloc.howto->name : "<unknown>";
}

}  // namespace qiv
