// The first pass over an input's symbols chooses and numbers them. The second can then translate
// the indexes in their auxiliary entries, which point both ways.

#include "object-library/formats/coff/link/local_symbols.h"

#include <algorithm>

#include "object-library/formats/coff/raw_tables.h"
#include "object-library/formats/coff/symbol_numbering.h"
#include "object-library/link/final_link.h"
#include "object-library/link/services.h"

namespace qiv {
namespace {

using enum coff_storage_class;

// The value of such a symbol is an offset, a register's number or a size.
bool describes_member_or_variable(coff_storage_class storage_class) {
  constexpr coff_storage_class classes[] = {automatic,          register_,    structure_member,
                                            argument,           union_member, enumeration_member,
                                            register_parameter, bit_field,    end_of_structure};
  return std::count(std::begin(classes), std::end(classes), storage_class) != 0;
}

// Decides whether a value moves along with its section. Numbers above 0 name real sections, while
// undefined, absolute and debugging symbols have 0 or less. The excluded classes are turned down
// even with a section number, because their values are not addresses and adding a section's start
// would spoil them.
bool has_address(const coff_symbol_entry& symbol) {
  const coff_storage_class storage_class = symbol.storage_class;
  return symbol.section_number > 0 && !describes_member_or_variable(storage_class) &&
         !coff_is_tag_class(storage_class) && storage_class != type_definition &&
         storage_class != uninitialized_static && storage_class != file;
}

// A structure member in the absolute section counts as debugging information. An absolute static
// constant does not, so this test leaves it alone when only debugging symbols are stripped.
bool is_for_debugging(const coff_symbol_entry& symbol) {
  return symbol.section_number == coff_debug_section_number ||
         (symbol.section_number == coff_absolute_section_number &&
          describes_member_or_variable(symbol.storage_class));
}

// The marks ".bf", ".lf" and ".ef" share one storage class, so the name has to tell them apart.
bool is_function_start(const coff_symbol_entry& symbol) {
  return symbol.storage_class == function && symbol.inline_name() == ".bf";
}

// Works on one input, whose slots must already be filled in. An `output_index` of at least `base_`
// means that this input wrote the slot's symbol. A smaller one means that the symbol is unwritten,
// or is a tag that an earlier input wrote. The second pass relies on this split.
class SymbolCopy {
 public:
  // `base_` is the symbol count at this moment, so the object has to be made before any symbol of
  // the input is added.
  SymbolCopy(coff_final_link_state& state, qiv_file& input)
      : state_(state),
        context_(state.context),
        input_(input),
        slots_(state.input_symbols),
        base_(static_cast<int32_t>(state.symbols.count())) {}

  bool run() {
    // The step comes from copy_symbol, since merging a tag passes over its members as well as its
    // auxiliary entry.
    for (uint32_t index = 0; index < slots_.size();) {
      const std::optional<uint32_t> next = copy_symbol(index);
      if (!next) return false;
      index = *next;
    }
    // This needs the output indexes that the first pass gave out, and the second pass reads its
    // result.
    find_successors();
    for (uint32_t index = 0; index < slots_.size(); index = behind(index)) {
      if (!copy_aux_entries(index)) return false;
    }
    return true;
  }

 private:
  // Auxiliary entries take up slots of their own: a symbol at 10 with two of them is followed by
  // the symbol at 13.
  uint32_t behind(uint32_t index) const { return index + 1 + slots_[index].symbol.aux_count; }

  coff_aux_entry input_aux(uint32_t index, uint32_t number = 0) const {
    return coff_raw_aux(input_, slots_[index].symbol, index + 1 + number);
  }

  // 0 for a symbol that is not written.
  uint32_t output_index_of(uint32_t index) const {
    // The marker for an unwritten symbol is negative and becomes 0, which in a tag index means no
    // tag. A merged tag gives the index of the earlier input's copy.
    return static_cast<uint32_t>(std::max(slots_[index].output_index, 0));
  }

  // Whether the link has taken this definition of a function, and not another input's.
  bool is_chosen_function(uint32_t index) const {
    const coff_input_slot& slot = slots_[index];
    // Global data is turned down here, and so left to be written later from the link's table. Only
    // function definitions are written in their place among the input's symbols.
    if (!coff_is_function_type(slot.symbol.type)) return false;
    const coff_link_entry* entry = coff_link_entry_at(input_, index);
    return entry == nullptr || (entry->is_defined() && entry->def_section == slot.section);
  }

  static bool names_section(const coff_symbol_entry& symbol) {
    return symbol.storage_class == static_ && symbol.type == coff_null_type &&
           symbol.aux_count != 0;
  }

  // The name of a section goes with it, and with its header in an image.
  bool names_dropped_section(const coff_input_slot& slot) const {
    const qiv_section* output = slot.section->output_section;
    return names_section(slot.symbol) &&
           (qiv_is_absolute(output) || !qiv_section_is_listed(state_.output, output) ||
            !coff_has_section_header(state_.output, *output));
  }

  // A symbol without an address fails the link, unless it only names its section. That of an
  // empty section may come without the auxiliary entry.
  std::optional<uint32_t> refuse_unplaced(uint32_t index, std::string_view name) const {
    // Returning the index behind the symbol drops it quietly; an empty result stops the link.
    const coff_input_slot& slot = slots_[index];
    const bool is_section_name = slot.symbol.storage_class == static_ && name == slot.section->name;
    if (names_section(slot.symbol) || is_section_name || coff_is_section_reference(*slot.section)) {
      return behind(index);
    }
    _qiv_error_handler("%pB: `%s' is in section `%pA', which has no place in the output", input_,
                       name, *slot.section);
    return fail(qiv_error::bad_value);
  }

  bool is_stripped(const coff_input_slot& slot, std::string_view name) const {
    // These two reasons hold for global functions too, while the discard modes below concern local
    // symbols only.
    if (context_.strips(name) || names_dropped_section(slot)) return true;
    if (context_.strip_mode == link_strip_mode::debugging && is_for_debugging(slot.symbol)) {
      return true;
    }
    return slot.kind == coff_symbol_kind::local &&
           (context_.discard_mode == link_discard_mode::all ||
            (context_.discard_mode == link_discard_mode::local_labels &&
             input_.target->_is_local_label_name(input_, name)));
  }

  // Returns the index to go on from.
  std::optional<uint32_t> copy_symbol(uint32_t index) {
    coff_input_slot& slot = slots_[index];
    const bool is_local = slot.kind == coff_symbol_kind::local;
    if (!is_local && (slot.kind == coff_symbol_kind::undefined || !is_chosen_function(index))) {
      return behind(index);
    }
    const std::optional<std::string_view> name = coff_link_symbol_name(input_, slot.symbol);
    if (!name) return std::nullopt;
    // This comes before the test for stripping, so even a symbol that would be stripped is
    // refused. Without it the symbol would turn absolute, as coff_output_section_number gives that
    // number when there is no output section.
    if (has_address(slot.symbol) && coff_is_unplaced(*slot.section)) {
      return refuse_unplaced(index, *name);
    }
    // A symbol that an output relocation refers to is kept whatever the strip and discard modes
    // say.
    if (!slot.is_needed && is_stripped(slot, *name)) return behind(index);
    if (!context_.traditional_output && coff_is_tag_class(slot.symbol.storage_class) &&
        slot.symbol.aux_count == 1) {
      const std::optional<uint32_t> next = merge_tag(index, *name);
      // A failed merge is an empty optional, which also differs from `index`, so this passes on
      // failures as well as skips.
      if (next != index) return next;
    }

    const std::optional<int32_t> output_index = state_.symbols.add(*name, output_form(slot));
    if (!output_index) return std::nullopt;
    slot.output_index = *output_index;
    if (is_local) return behind(index);
    coff_link_entry* entry = coff_link_entry_at(input_, index);
    if (entry == nullptr) return fail(qiv_error::bad_value);
    // Marks the global as written and gives relocations against this entry their symbol index.
    entry->output_index = *output_index;
    return behind(index);
  }

  coff_symbol_entry output_form(const coff_input_slot& slot) const {
    coff_symbol_entry symbol = slot.symbol;
    if (context_.make_globals_static && coff_is_external_class(input_, symbol.storage_class)) {
      symbol.storage_class = static_;
    }
    // Symbols without an address keep their section number and value as they are.
    if (!has_address(symbol)) return symbol;
    symbol.section_number = coff_output_section_number(state_.output, *slot.section);
    const bool is_pe = coff_data(input_).is_pe;
    // In a PE file the values of ".lf" and ".ef" are a count and a size.
    if (is_pe && symbol.storage_class == function && !is_function_start(symbol)) return symbol;
    // Outside PE, values are addresses, so the input section's own start is taken off again. With
    // value 0x120, input start 0x100, output offset 0x40 and output section at 0x1000, the result
    // is 0x120 + 0x1040 - 0x100 = 0x1060. In PE, values count from the section, so there is no
    // start to take off.
    symbol.value += coff_output_symbol_base(state_.output, *slot.section);
    if (!is_pe) symbol.value -= slot.section->vma;
    return symbol;
  }

  // Compilers number the types that have no name, and differently in each unit.
  bool is_made_up(std::string_view name) const {
    if (name.starts_with(input_.target->symbol_leading_char)) name.remove_prefix(1);
    return name.find_first_of("~.$") == 0;
  }

  // The tag that a member's type refers to, if it has been seen.
  uint32_t tag_of_member(uint32_t member, uint32_t own_tag) const {
    const coff_symbol_entry& symbol = slots_[member].symbol;
    if (symbol.aux_count == 0 || symbol.type == coff_null_type ||
        symbol.storage_class == end_of_structure) {
      return 0;
    }
    const uint32_t tag = input_aux(member).get(coff_aux::tag_index);
    // Output indexes can be compared between inputs, since a merged tag has the same one in each.
    // A reference to the own tag or a later one gives 0, as those have no output index yet.
    return tag != 0 && tag < own_tag ? output_index_of(tag) : 0;
  }

  // Returns the index behind the members when an earlier input has written the same type, and the
  // tag's own when it is to be written.
  std::optional<uint32_t> merge_tag(uint32_t index, std::string_view name) {
    const uint32_t end = input_aux(index).get(coff_aux::end_index);
    if (end > slots_.size()) return fail(qiv_error::bad_value);
    uint32_t member = behind(index);
    // A tag without members is written as it stands and never merged.
    if (member >= end) return index;

    // With the name emptied, unnamed types match by their class and members alone.
    if (is_made_up(name)) name = "";
    std::string key =
        util::format("%d %u:%s", slots_[index].symbol.storage_class, name.size(), name);
    // Each name is preceded by its length, so that names and numbers cannot run together. A member
    // `x` of type 4 without a tag adds " 4 0 1:x".
    for (; member < end; member = behind(member)) {
      const coff_symbol_entry& symbol = slots_[member].symbol;
      const std::optional<std::string_view> member_name = coff_link_symbol_name(input_, symbol);
      if (!member_name) return std::nullopt;
      util::format_to(key, " %u %u %u:%s", symbol.type, tag_of_member(member, index),
                      member_name->size(), *member_name);
    }
    // A new key starts at `base_`, which does not count as known. With `base_` 40, a stored 12 is
    // an earlier input's type and is merged, while 40 or 44 is new or from this same input and is
    // written. Merging within one input would break the rule that indexes from `base_` on belong
    // to the slot that wrote them.
    int32_t& known = state_.tag_types.try_emplace(std::move(key), base_).first->second;
    if (known < base_) {
      // Later references to this tag in the input now lead to the earlier copy. The members stay
      // unwritten.
      slots_[index].output_index = known;
      return member;
    }
    // The caller adds the tag next, so the current count is the index it will get.
    known = static_cast<int32_t>(state_.symbols.count());
    return index;
  }

  void find_successors() {
    // The extra last element serves end indexes that point just behind the input's table.
    successors_.assign(slots_.size() + 1, state_.symbols.count());
    // Going backwards, a slot that this input did not write takes over its successor's value.
    // Slots with output indexes 40, none and 42, and a final count of 43, give 40, 42, 42 and 43.
    for (size_t index = slots_.size(); index-- > 0;) {
      const int32_t own = slots_[index].output_index;
      successors_[index] = own >= base_ ? static_cast<uint32_t>(own) : successors_[index + 1];
    }
  }

  void translate_indexes(const coff_symbol_entry& owner, coff_aux_entry& aux) const {
    if (coff_aux_form_of(owner) != coff_aux_form::symbol) return;
    const uint32_t end = aux.get(coff_aux::end_index);
    // An end index only marks where a range stops, so if its symbol was dropped, the next one
    // written will do. A tag index must name its very symbol, and becomes 0 if that was dropped.
    // Indexes beyond the table stay unchanged.
    if (coff_has_end_index(owner) && end != 0 && end < successors_.size()) {
      aux.set(coff_aux::end_index, successors_[end]);
    }
    const uint32_t tag = aux.get(coff_aux::tag_index);
    if (tag != 0 && tag < slots_.size()) aux.set(coff_aux::tag_index, output_index_of(tag));
  }

  bool move_file_name(coff_aux_entry& aux) {
    const uint32_t old_offset = aux.get(coff_aux::name_offset);
    // A name held in the entry itself needs no move. Any other is an offset into the input's
    // string table, which means nothing in the output, so the string is added there and the offset
    // replaced.
    if (aux.has_inline_file_name() || old_offset == 0) return true;
    const std::optional<std::string_view> strings = coff_read_string_table(input_);
    if (!strings) return false;
    const std::optional<uint32_t> offset =
        state_.symbols.add_string(coff_string_at(*strings, old_offset).value_or("<corrupt>"));
    if (offset) aux.set(coff_aux::name_offset, *offset);
    return offset.has_value();
  }

  bool copy_aux_entries(uint32_t index) {
    const coff_input_slot& slot = slots_[index];
    if (slot.symbol.aux_count == 0) return true;
    if (slot.output_index < base_) {
      // A global symbol is written later, with the entries that the link's table has of it.
      coff_link_entry* entry = coff_link_entry_at(input_, index);
      // The indexes refer to the symbol table of the input that supplied the entries, so only that
      // input can translate them, and only while its `successors_` exist.
      if (entry != nullptr && entry->aux_file == &input_ && entry->aux_owner_index == index) {
        for (coff_aux_entry& aux : entry->aux) translate_indexes(slot.symbol, aux);
      }
      return true;
    }
    for (uint32_t number = 0; number < slot.symbol.aux_count; ++number) {
      coff_aux_entry& aux = state_.symbols.aux(slot.output_index, number);
      aux = input_aux(index, number);
      translate_indexes(slot.symbol, aux);
    }
    // This follows the loop because the loop overwrites the auxiliary entries whole.
    if (is_function_start(slot.symbol)) state_.symbols.chain_function_start(slot.output_index);
    return slot.symbol.storage_class != file ||
           move_file_name(state_.symbols.aux(slot.output_index));
  }

  coff_final_link_state& state_;
  const qiv_link_context& context_;
  qiv_file& input_;
  // A view of the state's `input_symbols`, which must not be resized while this object lives.
  // Output indexes are stored through it.
  std::span<coff_input_slot> slots_;
  int32_t base_;                      // the output index of the input's first symbol
  std::vector<uint32_t> successors_;  // for each slot, the first output index from it on
};

bool keeps_alien_symbol(const qiv_link_context& context, const qiv_file& input,
                        const qiv_symbol& symbol) {
  const qiv_symbol_flags flags = symbol.flags;
  // Globals are not taken here. Of the debugging symbols, only file names go on to the link's
  // general rule.
  if (!flags.has(QIV_SYMBOL_LOCAL) ||
      flags.has(QIV_SYMBOL_SECTION | QIV_SYMBOL_DEBUG_RELOCATED | QIV_SYMBOL_SYNTHETIC) ||
      (flags.has(QIV_SYMBOL_DEBUGGING) && !flags.has(QIV_SYMBOL_FILE)) ||
      context.strips(symbol.name)) {
    return false;
  }
  return link_keeps_local_symbol(symbol, input, context);
}

bool add_alien_file_symbol(coff_final_link_state& state, std::string_view name,
                           const coff_symbol_entry& entry) {
  // The symbol itself is called ".file", and the real name goes into its auxiliary entry. A name
  // of exactly `file_name_length` characters still fits there; a longer one goes into the string
  // table.
  const std::optional<int32_t> index = state.symbols.add(".file", entry);
  if (!index) return false;
  coff_aux_entry& aux = state.symbols.aux(*index);
  if (name.size() <= coff_backend(state.output).file_name_length) {
    util::ByteWriter{aux.bytes}.text(name);
    return true;
  }
  const std::optional<uint32_t> offset = state.symbols.add_string(name);
  if (offset) aux.set(coff_aux::name_offset, *offset);
  return offset.has_value();
}

}  // namespace

// The caller must have filled `state.input_symbols` from this input. Afterwards the slots hold the
// output indexes.
bool coff_link_copy_symbols(coff_final_link_state& state, qiv_file& input) {
  return SymbolCopy{state, input}.run();
}

// Takes the symbols from the input's generic list and uses no slots, so nothing is merged or
// translated.
bool coff_link_copy_alien_symbols(coff_final_link_state& state, qiv_file& input) {
  for (const qiv_symbol* symbol : input.output_symbols()) {
    if (!keeps_alien_symbol(state.context, input, *symbol)) continue;
    const std::optional<coff_symbol_entry> entry = coff_alien_symbol_entry(state.output, *symbol);
    // A symbol that has no COFF form is left out without failing the link.
    if (!entry) continue;
    const bool added = entry->aux_count != 0 ? add_alien_file_symbol(state, symbol->name, *entry)
                                             : state.symbols.add(symbol->name, *entry).has_value();
    if (!added) return false;
  }
  return true;
}

}  // namespace qiv
