/*
 * Carries out link orders, the pieces of an output section: fills are generated and written, input
 * sections are relocated in a buffer and then copied out, and relocation orders become entries in
 * the section's out_relocs. _qiv_default_link_order chooses between the first two, and has the
 * input's symbols settled from the link hash table first, since relocating reads the section and
 * value from the symbols themselves. Relocation orders go through _qiv_generic_reloc_link_order,
 * which needs a relocatable link and an out_relocs array already in place.
 */
#include "object-library/link/link_order.h"

#include <algorithm>
#include <array>

#include "object-library/core/target.h"
#include "object-library/link/input_symbols.h"
#include "object-library/link/relocated_contents.h"

namespace qiv {
namespace {

// The pattern must not be empty, since its size is the divisor. It starts afresh with each order,
// whatever the order's offset: 1 2 3 over five bytes gives 1 2 3 1 2.
std::optional<qiv_buffer> repeat_pattern(Bytes pattern, qiv_size size) {
  std::optional<qiv_buffer> fill = qiv_buffer::create(size);
  if (!fill) return std::nullopt;
  for (size_t i = 0; i < size; ++i) fill->data()[i] = pattern[i % pattern.size()];
  return fill;
}

bool write_fill(qiv_file& output, const qiv_link_context& context, qiv_section& section,
                const link_order& order) {
  qiv_assert(section.flags.has(QIV_SECTION_HAS_CONTENTS));
  if (order.size == 0) return true;
  const std::optional<qiv_buffer> fill =
      order.pattern.empty() ? output.arch->fill(order.size, context.output_big_endian,
                                                section.flags.has(QIV_SECTION_CODE))
                            : repeat_pattern(order.pattern, order.size);
  return fill && qiv_set_section_contents(output, section, fill->bytes(), order.offset);
}

// Another format's linker has not touched the format-neutral symbols.
bool settle_input_symbols(qiv_file& input, const qiv_file& output,
                          const qiv_link_context& context) {
  if (!_qiv_generic_link_read_symbols(input)) return false;
  for (qiv_symbol* symbol : input.output_symbols()) {
    if (!link_symbol_takes_part(*symbol) || symbol->flags.has(QIV_SYMBOL_WARNING)) continue;
    qiv_link_hash_entry* entry = link_entry_of(*symbol, output, context);
    // A fresh entry has nothing to say about the symbol, which then keeps the section and value it
    // was read with.
    if (entry != nullptr && entry->resolved().kind != qiv_link_hash_type::fresh) {
      set_symbol_from_hash(*symbol, entry->resolved());
    }
  }
  return true;
}

// The output's format makes the contents of a group by itself, once its output has begun.
bool write_group(qiv_file& output, qiv_section& section, const qiv_section& input_section) {
  constexpr std::array<uint8_t, 1> first_byte{};
  // Writing a single zero byte gets the output started; section.contents is looked at only after
  // that.
  if (!output.output_started && !qiv_set_section_contents(output, section, first_byte)) {
    return false;
  }
  if (!qiv_assert(section.contents.size() >= input_section.size)) {
    return fail(qiv_error::no_contents);
  }
  qiv_assert(input_section.output_offset == 0);
  return qiv_set_section_contents(output, section, section.contents.first(input_section.size),
                                  input_section.output_offset);
}

qiv_symbol** symbol_of_reloc_order(const qiv_file& output, qiv_link_context& context,
                                   const link_order& order) {
  if (order.type == link_order_type::section_reloc) return order.reloc.section->symbol_ptr;
  auto* entry = static_cast<generic_link_hash_entry*>(qiv_wrapped_link_hash_lookup(
      output, context, order.reloc.symbol_name, qiv_lookup::find, link_follow::yes));
  // The symbol must already be written to the output, where the relocation will refer to it. The
  // caller gets the address of the entry's own pointer, so the entry has to live as long as the
  // relocation.
  if (entry != nullptr && entry->output_symbol != nullptr && entry->output_written) {
    return &entry->output_symbol;
  }
  context.callback_table->on_unattached_reloc(context, order.reloc.symbol_name, {});
  return fail(qiv_error::bad_value);
}

}  // namespace

link_order* qiv_new_link_order(qiv_file& output, qiv_section& section) {
  // A failed allocation leaves the list unchanged. In an empty list map_tail is null, and the
  // order then becomes both head and tail.
  link_order* order = qiv_new<link_order>(output);
  if (order == nullptr) return nullptr;
  (section.map_tail != nullptr ? section.map_tail->next : section.map_head) = order;
  section.map_tail = order;
  return order;
}

uint32_t _qiv_count_link_order_relocs(link_order* first) {
  uint32_t count = 0;
  for (const link_order& order : util::linked(first)) count += order.is_reloc() ? 1 : 0;
  return count;
}

void link_mark_input_sections(qiv_file& output) {
  for (const qiv_section& section : output.sections()) {
    for (const link_order& order : link_orders(section)) {
      // input_section belongs to indirect orders alone and is null by default, so the type is
      // tested first.
      if (order.type == link_order_type::indirect) order.input_section->linker_mark = true;
    }
  }
}

bool _qiv_default_link_order(qiv_file& output, qiv_link_context& context, qiv_section& section,
                             link_order& order) {
  if (order.type == link_order_type::data) return write_fill(output, context, section, order);
  // A format's linker must deal with relocation orders itself; one that gets here, or an undefined
  // order, aborts.
  if (order.type != link_order_type::indirect) _qiv_abort();
  return generic_indirect_link_order(output, context, section, order, false);
}

bool generic_indirect_link_order(qiv_file& output, qiv_link_context& context, qiv_section& section,
                                 link_order& order, bool generic_linker) {
  qiv_section& input_section = *order.input_section;
  qiv_file& input = *input_section.owner;
  qiv_assert(section.flags.has(QIV_SECTION_HAS_CONTENTS));
  if (input_section.size == 0) return true;
  qiv_assert(input_section.output_section == &section &&
             input_section.output_offset == order.offset && input_section.size == order.size);

  // A relocatable link carries the relocations over, and without out_relocs relocate_one would
  // have nowhere to put them.
  if (context.relocatable() && input_section.reloc_count > 0 && section.out_relocs == nullptr) {
    _qiv_error_handler("attempt to do relocatable link with %s input and %s output",
                       input.target->name, output.target->name);
    return fail(qiv_error::wrong_format);
  }
  if (!generic_linker && !settle_input_symbols(input, output, context)) return false;
  // True only when GROUP is set and LINKER_CREATED is clear.
  if ((section.flags & (QIV_SECTION_GROUP | QIV_SECTION_LINKER_CREATED)) == QIV_SECTION_GROUP) {
    return write_group(output, section, input_section);
  }

  // The relocation step works on the full contents, which may be larger than the final size. With
  // raw_size 48 and size 40, the buffer takes 48 bytes and 40 are written.
  const std::optional<qiv_buffer> contents =
      qiv_buffer::create(std::max(input_section.raw_size, input_section.size));
  return contents &&
         qiv_get_relocated_section_contents(output, context, order, contents->bytes(),
                                            context.relocatable(), input.output_symbols()) &&
         qiv_set_section_contents(output, section, contents->bytes().first(input_section.size),
                                  input_section.output_offset);
}

bool link_order_store_addend(qiv_file& output, qiv_link_context& context, qiv_section& section,
                             const link_order& order, const reloc_howto& howto) {
  // The scratch field starts as zeros, so that the addend alone is stored. The howto's field may
  // be at most eight bytes wide.
  std::array<uint8_t, sizeof(uint64_t)> widest_field{};
  const MutableBytes field = MutableBytes{widest_field}.first(qiv_get_reloc_size(howto));
  const link_order_reloc& reloc = order.reloc;
  // An overflow is reported to the driver but does not stop the write.
  if (_qiv_relocate_contents(howto, output, reloc.addend, field) == qiv_reloc_status::overflow) {
    const std::string_view name =
        order.type == link_order_type::section_reloc ? reloc.section->name : reloc.symbol_name;
    context.callback_table->on_reloc_overflow(context, nullptr, name, howto.name, reloc.addend, {});
  }
  return qiv_set_section_contents(output, section, field, order.offset);
}

bool _qiv_generic_reloc_link_order(qiv_file& output, qiv_link_context& context,
                                   qiv_section& section, link_order& order) {
  if (!context.relocatable() || section.out_relocs == nullptr) _qiv_abort();
  const reloc_howto* howto = qiv_reloc_type_lookup(output, order.reloc.code);
  if (howto == nullptr) return fail(qiv_error::bad_value);
  qiv_symbol** symbol = symbol_of_reloc_order(output, context, order);
  if (symbol == nullptr) return false;
  if (howto->partial_in_place &&
      !link_order_store_addend(output, context, section, order, *howto)) {
    return false;
  }
  // The addend lives in one place, the contents if partial_in_place is set and the relocation if
  // not. Giving it in both would count it twice.
  const qiv_vma addend = howto->partial_in_place ? 0 : order.reloc.addend;
  qiv_reloc* reloc = qiv_new<qiv_reloc>(output, symbol, order.offset, addend, howto);
  if (reloc == nullptr) return false;
  // reloc_count is also the index of the next free slot, so the array must have room for every
  // relocation added to the section.
  section.out_relocs[section.reloc_count++] = reloc;
  return true;
}

void set_symbol_from_hash(qiv_symbol& symbol, const qiv_link_hash_entry& entry) {
  const auto place = [&](qiv_section* section, qiv_vma value) {
    symbol.section = section;
    symbol.value = value;
  };
  switch (entry.kind) {
    case qiv_link_hash_type::fresh:
      // The name of a set that the driver did not build.
      if (symbol.section != nullptr) {
        qiv_assert(symbol.flags.has(QIV_SYMBOL_CONSTRUCTOR));
        return;
      }
      symbol.flags |= QIV_SYMBOL_CONSTRUCTOR;
      return place(&qiv_absolute_section, 0);
    case qiv_link_hash_type::weak_undefined: symbol.flags |= QIV_SYMBOL_WEAK; [[fallthrough]];
    case qiv_link_hash_type::undefined: return place(&qiv_undefined_section, 0);
    case qiv_link_hash_type::weak_defined: symbol.flags |= QIV_SYMBOL_WEAK; [[fallthrough]];
    case qiv_link_hash_type::defined: return place(entry.def_section, entry.def_value);
    case qiv_link_hash_type::common:
      // The value of a common symbol is its size. A symbol that is already in some common section
      // stays there instead of moving to the general one.
      return place(qiv_is_common(symbol.section) ? symbol.section : &qiv_common_section,
                   entry.common_size);
    // Neither kind gives a place of its own, so the symbol stays as it was; settle_input_symbols
    // passes the resolved entry instead.
    case qiv_link_hash_type::indirect:
    case qiv_link_hash_type::warning: return;
  }
}

}  // namespace qiv
