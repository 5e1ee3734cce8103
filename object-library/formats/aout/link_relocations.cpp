// A field is right for the addresses of its own file, so what is added to it is how far its target
// has moved, less, when it is pc-relative, how far it has moved itself. A symbol moves from 0. That
// holds for both kinds of link; a relocatable one also rewrites the entry.

#include "object-library/formats/aout/link_relocations.h"

#include "object-library/formats/aout/object_writer.h"
#include "object-library/formats/aout/relocation_kinds.h"
#include "object-library/formats/aout/relocations.h"
#include "object-library/link/relocated_contents.h"

namespace qiv {

// Applies the relocations of one input section to its contents in memory; the caller writes them
// out. It borrows the input and the buffer, so it must not outlive the call that made it.
class LinkedRelocations::SectionLink {
 public:
  SectionLink(LinkedRelocations& link, const aout_link_input& input, qiv_section& section,
              MutableBytes contents)
      : link_(link),
        context_(link.context_),
        input_(input),
        section_(section),
        contents_(contents),
        entry_size_(aout_data_of(input.file).reloc_entry_size) {}

  bool run(Bytes table) {
    for (util::ByteReader in{table}; !in.at_end();) {
      if (!relocate(aout_decode_reloc(in.bytes(entry_size_)))) return false;
    }
    return true;
  }

 private:
  // How far the target moves, with its name for messages. `global` stays null for a section or a
  // symbol without a link entry.
  struct reloc_target {
    qiv_vma movement = 0;
    std::string_view name;
    qiv_link_hash_entry* global = nullptr;
  };

  bool is_extended() const { return entry_size_ == aout_ext_reloc_size; }
  link_place place_of(const aout_reloc_entry& entry) const {
    return {&input_.file, &section_, entry.address};
  }

  // The entry is a copy, which is rewritten step by step into the one that the output keeps.
  bool relocate(aout_reloc_entry entry) {
    const reloc_howto* howto = aout_howto_of_kind(input_.file, entry.kind);
    // A field wider than an address cannot be handled, so it is refused like an unknown kind.
    if (howto == nullptr || qiv_get_reloc_size(*howto) > sizeof(qiv_vma)) return refuse_kind(entry);
    const std::optional<reloc_target> target =
        aout_reloc_names_symbol(entry, entry_size_) ? follow_symbol(entry) : follow_section(entry);
    if (!target) return false;

    // Extended entries carry their addend, so a relocatable link leaves the contents alone: addend
    // 4 with a target moved by 0x100 becomes 0x104. Standard entries keep the addend in the field,
    // which therefore has to be patched in both kinds of link.
    if (is_extended() && context_.relocatable()) {
      entry.addend += target->movement;
    } else if (!patch(entry, *howto, *target)) {
      return false;
    }
    // Patching needs the offset in the input section, so the change to one in the output section
    // comes after it: 0x10 in a section placed at 0x200 becomes 0x210.
    entry.address += section_.output_offset;
    return !context_.relocatable() || link_.keep(*section_.output_section, entry);
  }

  bool refuse_kind(const aout_reloc_entry& entry) const {
    if (is_extended()) {
      _qiv_error_handler("%pB: unsupported relocation type %#x", input_.file, entry.kind);
    } else {
      _qiv_error_handler("%pB: unsupported relocation type", input_.file);
    }
    return fail(qiv_error::bad_value);
  }

  bool patch(const aout_reloc_entry& entry, const reloc_howto& howto, const reloc_target& target) {
    // For a pc-relative field the old section address is added, to be set against the new one. If
    // the section goes from 0x1000 to 0x3000 and the target moves by 0x5000, the value is 0x6000;
    // less 0x3000, the field changes by 0x3000, which is 0x5000 less its own move of 0x2000.
    const qiv_vma value = target.movement + (howto.pc_relative ? section_.vma : 0);
    const qiv_reloc_status status = _qiv_final_link_relocate(
        howto, input_.file, section_, contents_, entry.address, value, entry.addend);
    // An overflow is reported and the link goes on; any other bad status ends it.
    if (status == qiv_reloc_status::overflow) {
      context_.callback_table->on_reloc_overflow(context_, target.global, target.name, howto.name,
                                                 entry.addend, place_of(entry));
    } else if (status != qiv_reloc_status::ok) {
      return fail(qiv_error::bad_value);
    }
    return true;
  }

  uint8_t output_type_of(const qiv_section& section) const {
    return aout_data_of(link_.output_).type_of(section.output_section);
  }

  std::optional<reloc_target> follow_section(aout_reloc_entry& entry) const {
    const qiv_section& section = aout_data_of(input_.file).section_of(entry.index);
    // The index is a section type here. One that leads to the absolute section without being
    // `N_UNDF` or `N_ABS` matches no section of the file.
    if (!qiv_is_absolute(&section)) {
      // The entry must name the type of the output section, which can differ from that of the
      // input section.
      entry.index = output_type_of(section);
    } else if (entry.index != N_UNDF && entry.index != N_ABS) {
      return fail(qiv_error::bad_value);
    }
    // A section at 0x2000 that ends up at 0x5000 has moved by 0x3000.
    return reloc_target{qiv_output_address(section) - section.vma, section.name};
  }

  std::optional<reloc_target> follow_symbol(aout_reloc_entry& entry) {
    // Comes first because the index is used below for the link entries, the symbols and the map.
    if (entry.index >= input_.symbols.size()) return fail(qiv_error::bad_value);
    qiv_link_hash_entry* global = input_.symbols.link_entry(entry.index);
    if (global != nullptr) global = &global->resolved();
    const std::optional<std::string_view> name =
        global != nullptr ? global->key : input_.symbols.name(input_.symbols[entry.index]);
    if (!name) return std::nullopt;

    reloc_target target{.name = *name, .global = global};
    if (global != nullptr && settles(entry, *global)) {
      // The movement is the full address: value 0x20 in a section that lands at 0x4000 gives
      // 0x4020. With that in the field, a kept entry must refer to the section instead of the
      // symbol, or the address would be counted twice.
      target.movement = qiv_output_address(*global->def_section) + global->def_value;
      entry.is_external = false;
      entry.index = output_type_of(*global->def_section);
    } else if (context_.relocatable()) {
      // The movement stays 0 here, as the symbol is left for a later link. A symbol that was not
      // written with its file has no index yet, and attach tries to get it one.
      std::optional<uint32_t> index = input_.map[entry.index];
      if (!index) index = link_.attach(global, *name, place_of(entry));
      if (!index) return std::nullopt;
      entry.index = *index;
    } else if (global == nullptr || global->kind != qiv_link_hash_type::weak_undefined) {
      report_undefined(entry, *name);
    }
    return target;
  }

  // Whether the symbol's address goes into the field now.
  bool settles(const aout_reloc_entry& entry, const qiv_link_hash_entry& global) const {
    // A final link settles whatever is defined. A relocatable one keeps the symbol for
    // base-relative entries and for marks.
    return global.is_defined() &&
           (!context_.relocatable() ||
            (!is_base_relative(entry) && !aout_is_marker(link_.output_, global)));
  }

  bool is_base_relative(aout_reloc_entry entry) const {
    // With the external bit cleared in this copy, an entry that still names a symbol must do so
    // because of its kind.
    entry.is_external = false;
    return aout_reloc_names_symbol(entry, entry_size_);
  }

  void report_undefined(const aout_reloc_entry& entry, std::string_view name) {
    if (context_.position_independent() || is_base_relative(entry)) return;
    context_.callback_table->on_undefined_symbol(context_, name, place_of(entry), true);
  }

  LinkedRelocations& link_;
  qiv_link_context& context_;
  const aout_link_input& input_;
  qiv_section& section_;
  MutableBytes contents_;
  uint32_t entry_size_;
};

bool LinkedRelocations::aout_link_input_section(const aout_link_input& input,
                                                qiv_section& section) {
  const std::optional<qiv_buffer> contents = qiv_malloc_and_get_section(input.file, section);
  if (!contents) return false;
  const std::optional<qiv_buffer> table = aout_read_reloc_table(input.file, section);
  if (!table || !SectionLink{*this, input, section, contents->bytes()}.run(*table)) return false;
  // The buffer is written once all its relocations are applied. An empty section has nothing to
  // write.
  return contents->empty() || qiv_set_section_contents(output_, *section.output_section, *contents,
                                                       section.output_offset);
}

// Handles a relocation that comes from a link order and not from an input, so its address is
// already an offset in the output section.
bool LinkedRelocations::aout_link_reloc_link_order(qiv_section& section, const link_order& order) {
  const link_order_reloc& reloc = order.reloc;
  const reloc_howto* howto = qiv_reloc_type_lookup(output_, reloc.code);
  if (howto == nullptr) return fail(qiv_error::bad_value);
  aout_reloc_entry entry{.address = order.offset,
                         .is_external = order.type == link_order_type::symbol_reloc,
                         .kind = static_cast<uint8_t>(howto->type),
                         .addend = reloc.addend};

  const aout_data& own = aout_data_of(output_);
  // A symbol needs its output index, a section just its type. There is no input place to report,
  // hence the empty one.
  const std::optional<uint32_t> index =
      entry.is_external ? attach(qiv_wrapped_link_hash_lookup(output_, context_, reloc.symbol_name,
                                                              qiv_lookup::find, link_follow::yes),
                                 reloc.symbol_name, {})
                        : own.type_of(reloc.section);
  if (!index) return false;
  entry.index = *index;
  // A standard entry has no room for an addend, so one that is not 0 is stored in the section's
  // contents.
  const bool has_addend_in_field = reloc.addend != 0 && own.reloc_entry_size == aout_std_reloc_size;
  return keep(section, entry) &&
         (!has_addend_in_field ||
          link_order_store_addend(output_, context_, section, order, *howto));
}

bool LinkedRelocations::keep(const qiv_section& output_section, const aout_reloc_entry& entry) {
  // Only text and data have relocation tables; for any other section the link fails.
  switch (aout_data_of(output_).type_of(&output_section)) {
    case N_TEXT: return aout_append_reloc(output_, entry, text_table_);
    case N_DATA: return aout_append_reloc(output_, entry, data_table_);
    default: return aout_refuse_section(output_, output_section);
  }
}

std::optional<uint32_t> LinkedRelocations::attach(qiv_link_hash_entry* entry, std::string_view name,
                                                  link_place place) {
  // The cast relies on the table kind checked at the start of the final link. force_symbol may
  // give the symbol its output index, so `indx` is read after it.
  if (auto* global = static_cast<aout_link_hash_entry*>(entry)) {
    if (!symbols_.force_symbol(*global)) return std::nullopt;
    if (global->indx) return global->indx;
  }
  // Reached without an entry, or when the symbol still has no index. The driver is told and index
  // 0 is used, so the link continues; an empty result is kept for real failures.
  context_.callback_table->on_unattached_reloc(context_, name, place);
  return 0;
}

}  // namespace qiv
