// The symbols go first, since line numbers and relocations need their indexes in the output. Every
// index that comes from the input is checked as it is read.

#include "object-library/formats/coff/link/input_file.h"

#include "object-library/formats/coff/link/directives.h"
#include "object-library/formats/coff/link/local_symbols.h"
#include "object-library/formats/coff/raw_tables.h"
#include "object-library/formats/coff/relocation_reader.h"
#include "object-library/formats/coff/sections.h"
#include "object-library/io/file_io.h"
#include "object-library/link/relocated_contents.h"
#include "utility-library/scoped_value.h"

namespace qiv {
namespace {

using reloc_list = std::span<const coff_reloc_entry>;

// Fills a slot for each symbol of the input, has the symbols copied to the output, then rewrites
// line numbers and relocations with the output indexes kept in the slots, and writes the section
// contents. run() chains the steps and stops at the first that fails. The slots and the relocation
// buffer belong to the shared link state, so inputs must be linked one after another. Relocations
// reach globals through the link's table and locals through their slots.
class InputLink {
 public:
  InputLink(coff_final_link_state& state, qiv_file& input)
      : state_(state), context_(state.context), input_(input), slots_(state.input_symbols) {}

  bool run() {
    // A callback may read the file's symbols, which would free the tables.
    const util::ScopedValue keep_symbols{coff_data(input_).raw_symbols.keep, true};
    const util::ScopedValue keep_strings{coff_data(input_).strings.keep, true};
    const bool may_strip = context_.strip_mode != link_strip_mode::none ||
                           context_.discard_mode != link_discard_mode::none;
    // When a relocatable output may lose symbols, the relocations are scanned before the symbols
    // are copied, so that the symbols they use are already marked as needed.
    return read_symbols() && coff_link_obey_directives(input_, state_.output) &&
           (!context_.relocatable() || !may_strip || for_sections(&InputLink::mark_needed)) &&
           coff_link_copy_symbols(state_, input_) &&
           (!context_.keeps_debugging() || for_sections(&InputLink::copy_lines)) &&
           for_sections(&InputLink::link_section);
  }

 private:
  bool for_sections(bool (InputLink::*step)(qiv_section&)) {
    for (qiv_section& section : input_.sections()) {
      if (coff_is_linked_section(section) && !(this->*step)(section)) return false;
    }
    return true;
  }

  bool read_symbols() {
    if (!coff_read_raw_symbols(input_)) return false;
    // Clears what the previous input left. The slots of auxiliary entries stay empty, and their
    // null section is how symbol_at tells them from symbols.
    slots_.assign(coff_data(input_).raw_symbol_count, {});
    for (uint32_t index = 0; index < slots_.size(); index += 1 + slots_[index].symbol.aux_count) {
      coff_input_slot& slot = slots_[index];
      slot.symbol = coff_raw_symbol(input_, index);
      // With 10 entries and a symbol at index 8, one auxiliary entry fits and two fail. Without
      // this the auxiliary entries could be read from beyond the table.
      if (slot.symbol.aux_count >= slots_.size() - index) return fail(qiv_error::bad_value);
      slot.kind = coff_backend(input_).classify_symbol(input_, slot.symbol);
      slot.section = slot.kind == coff_symbol_kind::common
                         ? &qiv_common_section
                         : &coff_section_from_target_index(input_, slot.symbol.section_number);
    }
    return true;
  }

  // Null when no symbol has the index.
  coff_input_slot* symbol_at(uint32_t index) const {
    return index < slots_.size() && slots_[index].section != nullptr ? &slots_[index] : nullptr;
  }

  coff_input_slot* symbol_of(const coff_reloc_entry& reloc) const {
    // A negative index becomes a huge one here, for which symbol_at gives null.
    return symbol_at(static_cast<uint32_t>(reloc.symbol_index));
  }

  coff_link_entry* entry_of(const coff_reloc_entry& reloc) const {
    return coff_resolved_entry_at(input_, static_cast<uint32_t>(reloc.symbol_index));
  }

  std::optional<reloc_list> read_relocs(qiv_section& section) {
    if (section.reloc_count == 0) return reloc_list{};
    // The buffer is shared by all sections, so a list must be used up before the next one is read.
    const auto relocs = coff_read_internal_relocs(section, false, state_.input_relocs);
    // A failed read gives an empty list here, and the empty optional is returned below. After this
    // check the later steps can take a null slot to mean the absolute index.
    for (const coff_reloc_entry& reloc : relocs.value_or(reloc_list{})) {
      if (reloc.symbol_index != coff_absolute_symbol_index && symbol_of(reloc) == nullptr) {
        return coff_illegal_symbol_index(input_, reloc.symbol_index);
      }
    }
    return relocs;
  }

  bool mark_needed(qiv_section& section) {
    const std::optional<reloc_list> relocs = read_relocs(section);
    if (!relocs) return false;
    for (const coff_reloc_entry& reloc : *relocs) {
      if (coff_input_slot* slot = symbol_of(reloc)) slot->is_needed = true;
    }
    return true;
  }

  // The lines of a function that is not written go with it.
  bool copy_lines(qiv_section& section) {
    if (section.line_count == 0 || !section.output_section->flags.has(QIV_SECTION_HAS_CONTENTS)) {
      return true;
    }
    const qiv_coff_backend& backend = coff_backend(input_);
    const std::optional<qiv_buffer> stored = qiv_read_block(
        input_, section.lines_pos, uint64_t{section.line_count} * backend.line_entry_size);
    if (!stored) return false;
    std::vector<coff_line_number>& lines = state_.tables[section.output_section].lines;
    // A line of 0 opens a function, and its `where` is a symbol index; the lines after it share
    // its fate until the next such entry. Lines ahead of the first function are kept.
    bool is_kept = true;
    for (util::ByteReader in{*stored}; !in.at_end();) {
      coff_line_number line = backend.decode_line(in);
      if (line.line != 0) {
        // For a section at 0x1000 in the input that lands at 0x5000, an address of 0x1010 becomes
        // 0x5010.
        line.where += qiv_output_address(section) - section.vma;
      } else if (const coff_input_slot* function = symbol_at(line.where)) {
        is_kept = function->output_index != coff_not_written;
        // For a function that is not written this stores a cast -1, but is_kept is then false and
        // the entry is dropped.
        line.where = static_cast<uint32_t>(function->output_index);
      } else {
        return fail(qiv_error::bad_value);
      }
      if (is_kept) lines.push_back(line);
    }
    return true;
  }

  void report_discarded_definitions(const qiv_section& section, reloc_list relocs) const {
    for (const coff_reloc_entry& reloc : relocs) {
      const coff_link_entry* entry = entry_of(reloc);
      // Local symbols have no entry and are passed over.
      if (entry == nullptr || !entry->is_defined()) continue;
      const qiv_section& home = *entry->def_section;
      if (!home.flags.has(QIV_SECTION_EXCLUDE)) continue;
      context_.report(
          "%X`%s' referenced in section `%pA' of %pB: defined in discarded section `%pA' of %pB\n",
          entry->key, section, input_, home, *home.owner);
    }
  }

  bool attach_to_local(qiv_section& section, coff_reloc_entry& reloc) const {
    const coff_input_slot* slot = symbol_of(reloc);
    // No slot means the absolute index, which needs no translation; read_relocs has refused any
    // other index without a symbol.
    if (slot == nullptr) return true;
    reloc.symbol_index = slot->output_index;
    if (slot->output_index != coff_not_written) return true;
    const std::optional<std::string_view> name = coff_link_symbol_name(input_, slot->symbol);
    if (!name) return false;
    // The callback is told of the lost symbol, after which the link goes on with coff_not_written
    // in the relocation.
    context_.callback_table->on_unattached_reloc(context_, *name,
                                                 {&input_, &section, reloc.address});
    return true;
  }

  bool copy_relocs(qiv_section& section, reloc_list relocs) {
    std::vector<coff_output_reloc>& kept = state_.tables[section.output_section].relocs;
    const auto adjust = coff_backend(input_).adjust_symbol_index;
    // Each relocation is taken by value, so the list read from the input keeps its own addresses
    // and indexes.
    for (coff_reloc_entry reloc : relocs) {
      reloc.address += qiv_output_address(section) - section.vma;
      // The backend's hook, if there is one, goes first and sees the address already moved to the
      // output. Otherwise a global is tied to its entry, since its output index may not be
      // assigned yet, and a local takes the index from its slot.
      const bool is_adjusted = adjust != nullptr && adjust(state_, section, reloc);
      coff_link_entry* entry = is_adjusted ? nullptr : entry_of(reloc);
      if (!is_adjusted && entry == nullptr && !attach_to_local(section, reloc)) return false;
      kept.push_back(entry != nullptr ? coff_reloc_against(reloc, *entry)
                                      : coff_output_reloc{reloc});
    }
    return true;
  }

  bool relocate(qiv_section& section, MutableBytes contents) {
    const std::optional<reloc_list> relocs = read_relocs(section);
    if (!relocs) return false;
    report_discarded_definitions(section, *relocs);
    return coff_backend(input_).relocate_section(state_, section, contents, *relocs) &&
           (!context_.relocatable() || copy_relocs(section, *relocs));
  }

  bool link_section(qiv_section& section) {
    if (section.flags.has(QIV_SECTION_LINKER_CREATED)) return true;
    const bool has_contents = section.flags.has(QIV_SECTION_HAS_CONTENTS);
    // A section with relocations goes on even when it has no contents, so that this is reported
    // below.
    if (section.reloc_count == 0 && (!has_contents || section.size == 0)) return true;
    if (!has_contents) {
      _qiv_error_handler("%pB: relocs in section `%pA', but it has no contents", input_, section);
      return fail(qiv_error::no_contents);
    }

    const coff_section_data* data = coff_section_data_of(section);
    // Bytes already held in the section's data are relocated where they are, without reading the
    // file.
    MutableBytes contents = data != nullptr ? data->contents : MutableBytes{};
    // Declared outside the branch because contents points into it until the section is written.
    std::optional<qiv_buffer> buffer;
    if (contents.empty()) {
      buffer = qiv_malloc_and_get_section(input_, section);
      if (!buffer) return false;
      contents = buffer->bytes();
    }
    if (!relocate(section, contents)) return false;
    // merge_stabs makes a record only when the link's table is a COFF one, which the cast in
    // coff_link_table_of depends on.
    if (data != nullptr && data->stabs != nullptr) {
      return _qiv_write_section_stabs(state_.output, coff_link_table_of(context_).stabs, section,
                                      data->stabs, contents);
    }
    // If 0x120 bytes are held for a section of size 0x100, only the first 0x100 go out, so the
    // section that follows in the output is not overwritten.
    if (contents.size() > section.size) contents = contents.first(section.size);
    return qiv_set_section_contents(state_.output, *section.output_section, contents,
                                    section.output_offset);
  }

  coff_final_link_state& state_;
  qiv_link_context& context_;
  qiv_file& input_;
  // Indexed by raw symbol index, with places for the auxiliary entries too.
  std::vector<coff_input_slot>& slots_;
};

}  // namespace

bool _qiv_coff_link_input_qiv(coff_final_link_state& state, qiv_file& input) {
  // The keep flags are scoped to run(), so the cache is freed after it returns. A failed run
  // leaves the cache in place.
  return InputLink{state, input}.run() &&
         (state.context.keep_input_memory || coff_free_symbol_cache(input));
}

}  // namespace qiv
