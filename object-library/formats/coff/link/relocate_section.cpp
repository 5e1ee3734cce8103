// Finds what each relocation refers to, and puts its address into the field.

#include "object-library/formats/coff/link/relocate_section.h"

#include "object-library/formats/coff/sections.h"
#include "object-library/link/relocated_contents.h"

namespace qiv {
namespace {

bool is_placed(const qiv_section& section) {
  return section.output_section != nullptr && !qiv_is_discarded(section) &&
         !qiv_is_absolute(section.output_section);
}

// Null when no input of the same library holds such a section.
const qiv_section* section_referred_to(const qiv_link_context& context, const qiv_file& referrer,
                                       std::string_view name) {
  const qiv_section* first = nullptr;
  for (qiv_file& input : context.inputs()) {
    if (input.container != referrer.container || !coff_has_file_data(input)) continue;
    for (const qiv_section& section : input.sections()) {
      if (section.name != name || coff_is_section_reference(section) || !is_placed(section)) {
        continue;
      }
      if (first == nullptr || qiv_output_address(section) < qiv_output_address(*first)) {
        first = &section;
      }
    }
  }
  return first;
}

class Relocation {
 public:
  Relocation(coff_final_link_state& state, qiv_section& section, const coff_reloc_entry& reloc)
      : state_(state),
        context_(state.context),
        input_(*section.owner),
        section_(section),
        reloc_(reloc),
        offset_(reloc.address - section.vma) {
    if (reloc.symbol_index == coff_absolute_symbol_index) return;
    const auto index = static_cast<uint32_t>(reloc.symbol_index);
    slot_ = &state.input_symbols[index];
    entry_ = coff_resolved_entry_at(input_, index);
    if (entry_ != nullptr) definition_ = coff_link_definition(*entry_);
    if (is_local() && coff_is_section_reference(*slot_->section) && !context_.relocatable()) {
      reference_ = slot_->section;
      referred_ = section_referred_to(context_, input_, reference_->name);
    }
  }

  bool apply(MutableBytes contents) {
    report_if_undefined();
    // A field is never written with an address that was not found.
    if (reference_ != nullptr && referred_ == nullptr) {
      context_.callback_table->on_undefined_symbol(context_, reference_->name, place(), true);
      return true;
    }
    const coff_symbol_entry* symbol = slot_ != nullptr ? &slot_->symbol : nullptr;
    std::optional<coff_link_howto> kind = coff_backend(input_).link_howto(
        section_, reloc_, definition_ != nullptr ? definition_ : entry_, symbol);
    if (!kind) return false;
    const reloc_howto& howto = *kind->howto;
    if (kind->takes_section_number) return put_section_number(howto, contents);
    if (coff_is_unplaced(target_section())) return refuse_unplaced(howto);
    if (howto.pc_relative && howto.pc_relative_offset) {
      if (context_.relocatable()) return true;
      if (symbol != nullptr && symbol->section_number != coff_undefined_section_number) {
        kind->addend += symbol->value;
      }
    }
    // The distance to a fixed address still depends on the place of the field.
    if (is_local() && qiv_is_absolute(slot_->section) && !howto.pc_relative) return true;
    if (qiv_is_discarded(target_section())) {
      return check(_qiv_clear_contents(howto, input_, section_, contents, offset_), howto);
    }
    return note_base_reloc(howto) &&
           check(_qiv_final_link_relocate(howto, input_, section_, contents, offset_,
                                          target_address(), kind->addend),
                 howto);
  }

 private:
  bool is_local() const { return slot_ != nullptr && entry_ == nullptr; }
  link_place place() const { return {&input_, &section_, offset_}; }

  void report_if_undefined() const {
    if (entry_ == nullptr || entry_->is_defined() ||
        entry_->kind == qiv_link_hash_type::weak_undefined || context_.relocatable()) {
      return;
    }
    context_.callback_table->on_undefined_symbol(context_, entry_->key, place(), true);
  }

  const qiv_section& target_section() const {
    if (referred_ != nullptr) return *referred_;
    if (is_local()) return *slot_->section;
    return definition_ != nullptr ? *definition_->def_section : qiv_absolute_section;
  }

  qiv_vma target_address() const {
    const qiv_section& home = target_section();
    if (referred_ != nullptr) return qiv_output_address(home);
    if (is_local()) {
      return qiv_output_address(home) + slot_->symbol.value -
             (coff_data(input_).is_pe ? 0 : home.vma);
    }
    return definition_ != nullptr ? qiv_output_address(home) + definition_->def_value : 0;
  }

  // The field adds the number of the output section that holds the target, as the section table
  // counts. A target that no section holds has no number, and one that is undefined has been
  // reported already.
  bool put_section_number(const reloc_howto& howto, MutableBytes contents) const {
    const qiv_section& target = target_section();
    if (qiv_is_discarded(target)) {
      return check(_qiv_clear_contents(howto, input_, section_, contents, offset_), howto);
    }
    if (entry_ != nullptr && entry_->kind == qiv_link_hash_type::undefined) return true;
    const qiv_section* home = target.output_section;
    const std::optional<int32_t> number = home != nullptr && home->owner == &state_.output
                                              ? coff_section_number(*home)
                                              : std::nullopt;
    if (!number) {
      const std::optional<std::string_view> name = symbol_name();
      if (!name) return false;
      _qiv_error_handler(
          "%pB: %s relocation at %#llx in section `%pA' refers to `%s', which no "
          "section of the output holds",
          input_, howto.name, offset_, section_, *name);
      return fail(qiv_error::bad_value);
    }
    return check(_qiv_final_link_relocate(howto, input_, section_, contents, offset_,
                                          static_cast<qiv_vma>(*number), 0),
                 howto);
  }

  // Without a place in the output, the target has no address to put into the field.
  bool refuse_unplaced(const reloc_howto& howto) const {
    const std::optional<std::string_view> name = symbol_name();
    if (!name) return false;
    const qiv_section& target = target_section();
    _qiv_error_handler(
        "%pB: %s relocation at %#llx in section `%pA' refers to `%s' in section `%pA' of %pB, "
        "which has no place in the output",
        input_, howto.name, offset_, section_, *name, target, *target.owner);
    return fail(qiv_error::bad_value);
  }

  std::optional<std::string_view> symbol_name() const {
    if (slot_ == nullptr) return "*ABS*";
    if (is_local()) return coff_link_symbol_name(input_, slot_->symbol);
    return entry_->key;
  }

  // From these addresses another tool makes the base relocations of the image.
  bool note_base_reloc(const reloc_howto& howto) const {
    if (context_.base_reloc_stream == nullptr || slot_ == nullptr ||
        !pe_data(state_.output).needs_base_reloc(howto)) {
      return true;
    }
    std::array<uint8_t, sizeof(qiv_vma)> address;
    util::ByteWriter{address}.u32(qiv_output_address(section_) + offset_ -
                                  pe_image_base(state_.output));
    if (std::fwrite(address.data(), address.size(), 1, context_.base_reloc_stream) != 1) {
      return fail(qiv_error::system_call);
    }
    return true;
  }

  bool check(qiv_reloc_status status, const reloc_howto& howto) const {
    if (status == qiv_reloc_status::ok) return true;
    if (status == qiv_reloc_status::overflow) return report_overflow(howto);
    if (status != qiv_reloc_status::out_of_range) _qiv_abort();
    _qiv_error_handler("%pB: bad reloc address %#llx in section `%pA'", input_, reloc_.address,
                       section_);
    return fail(qiv_error::bad_value);
  }

  bool report_overflow(const reloc_howto& howto) const {
    std::optional<std::string_view> name = slot_ == nullptr ? "*ABS*" : "";
    if (is_local()) name = coff_link_symbol_name(input_, slot_->symbol);
    if (!name) return false;
    context_.callback_table->on_reloc_overflow(context_, entry_, *name, howto.name, 0, place());
    return true;
  }

  coff_final_link_state& state_;
  qiv_link_context& context_;
  qiv_file& input_;
  qiv_section& section_;
  const coff_reloc_entry& reloc_;
  qiv_size offset_;
  const coff_input_slot* slot_ = nullptr;        // null without a symbol
  coff_link_entry* entry_ = nullptr;             // null for a local one too
  const coff_link_entry* definition_ = nullptr;  // and for an undefined one
  const qiv_section* reference_ = nullptr;       // the stand-in of a section symbol
  const qiv_section* referred_ = nullptr;        // what that stands for, once found
};

}  // namespace

bool _qiv_coff_generic_relocate_section(coff_final_link_state& state, qiv_section& section,
                                        MutableBytes contents,
                                        std::span<const coff_reloc_entry> relocs) {
  for (const coff_reloc_entry& reloc : relocs) {
    if (!Relocation{state, section, reloc}.apply(contents)) return false;
  }
  return true;
}

bool coff_i386_relocate_section(coff_final_link_state& state, qiv_section& section,
                                MutableBytes contents, std::span<const coff_reloc_entry> relocs) {
  return state.context.relocatable() ||
         _qiv_coff_generic_relocate_section(state, section, contents, relocs);
}

}  // namespace qiv
