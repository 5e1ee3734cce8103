// Globals that become static go first, so that they still stand among the local symbols.

#include "object-library/formats/coff/link/global_symbols.h"

namespace qiv {
namespace {

// Walks the link's table and adds each wanted entry that no input has written to the output's
// symbol table, storing the new index in the entry. That index marks the entry as written, so the
// passes of run() can overlap without writing anything twice. Weak externals are listed as they
// are written, and their auxiliary entries get the alternate's output index at the end, when the
// indexes are known. A false from any step ends the run.
class GlobalWriter {
 public:
  explicit GlobalWriter(coff_final_link_state& state) : state_(state), context_(state.context) {}

  bool run() {
    return (!context_.make_globals_static || traverse(&GlobalWriter::coff_write_task_global)) &&
           traverse(&GlobalWriter::_qiv_coff_write_global_sym) && attach_alternates();
  }

 private:
  bool traverse(bool (GlobalWriter::*visit)(coff_link_entry&)) {
    return qiv_link_hash_traverse(*context_.symbol_table, [&](qiv_link_hash_entry& entry) {
      return (this->*visit)(static_cast<coff_link_entry&>(entry));
    });
  }

  bool is_wanted(const coff_link_entry& entry) const {
    if (entry.is_written() || entry.is_alias() || entry.kind == qiv_link_hash_type::fresh) {
      return false;
    }
    // Tested before stripping, so a symbol that a relocation of the output refers to is written
    // even if its name would be stripped. An undefined symbol whose definition went with a
    // discarded section is otherwise left out.
    if (entry.output_index == coff_must_be_written) return true;
    return !context_.strips(entry.key) && (entry.kind != qiv_link_hash_type::undefined ||
                                           entry.output_index != coff_defined_in_discarded);
  }

  static coff_storage_class class_of(const coff_link_entry& entry) {
    return entry.storage_class != coff_storage_class::none ? entry.storage_class
                                                           : coff_storage_class::external;
  }

  bool coff_write_task_global(coff_link_entry& entry) {
    // An entry that fails one of the tests yields true, which lets the traversal go on; the
    // ordinary pass still sees that entry.
    return !is_wanted(entry) || !entry.is_defined() ||
           !coff_is_external_class(state_.output, class_of(entry)) ||
           write(entry, coff_storage_class::static_);
  }

  bool _qiv_coff_write_global_sym(coff_link_entry& entry) {
    // Nothing can override a weak symbol of an executable any more.
    const bool is_settled = context_.output_kind == link_output_kind::executable &&
                            coff_is_weak_class(state_.output, entry.storage_class);
    return !is_wanted(entry) ||
           write(entry, is_settled ? coff_storage_class::external : class_of(entry));
  }

  bool write(coff_link_entry& entry, coff_storage_class storage_class) {
    coff_symbol_entry symbol{.type = entry.type,
                             .storage_class = storage_class,
                             .aux_count = static_cast<uint8_t>(entry.aux.size())};
    if (entry.is_defined() && coff_is_unplaced(*entry.def_section)) {
      _qiv_error_handler("%pB: `%s' is in section `%pA', which has no place in the output",
                         *entry.def_section->owner, entry.key, *entry.def_section);
      return fail(qiv_error::bad_value);
    }
    if (entry.is_defined()) {
      symbol.section_number = coff_output_section_number(state_.output, *entry.def_section);
      // An offset of 0x20 in a section whose base is 0x400 gives 0x420.
      symbol.value = entry.def_value + coff_output_symbol_base(state_.output, *entry.def_section);
    } else if (entry.kind == qiv_link_hash_type::common) {
      // A common symbol has no place in a section yet, so its value carries its size.
      symbol.value = entry.common_size;
    }
    const std::optional<int32_t> index = state_.symbols.add(entry.key, symbol);
    if (!index) return false;
    entry.output_index = *index;
    if (entry.aux.empty()) return true;

    for (uint32_t i = 0; i < symbol.aux_count; ++i) state_.symbols.aux(*index, i) = entry.aux[i];
    // The entry of a section symbol still holds the figures of one input section; they are
    // replaced by those of the whole output section.
    if (coff_aux_form_of(symbol) == coff_aux_form::section && entry.is_defined() &&
        entry.def_section->output_section != nullptr) {
      state_.symbols.aux(*index) = describe_section(*entry.def_section->output_section);
    } else if (entry.alternate_index) {
      // The copied tag index counts in the input's table, so it has to be replaced once the
      // alternate has its index in the output.
      weak_externals_.push_back(&entry);
    }
    return true;
  }

  coff_aux_entry describe_section(const qiv_section& section) const {
    // Nobody reads these counts in a finished PE file.
    if (context_.relocatable() || !coff_data(state_.output).is_pe) {
      // A count of 65535 passes and 65536 is reported. The message alone does not fail the link.
      if (section.reloc_count > UINT16_MAX) {
        _qiv_error_handler("%pB: %pA: reloc overflow: %#x > 0xffff", state_.output, section,
                           section.reloc_count);
      }
      if (section.line_count > UINT16_MAX) {
        _qiv_error_handler("%pB: warning: %pA: line number overflow: %#x > 0xffff", state_.output,
                           section, section.line_count);
      }
    }
    coff_aux_entry aux;
    aux.set(coff_aux::length, section.size);
    aux.set(coff_aux::reloc_count, section.reloc_count);
    aux.set(coff_aux::line_count, section.line_count);
    return aux;
  }

  // A later link needs the alternates, stripped or not. They may be weak externals in turn.
  bool attach_alternates() {
    // Writing an alternate can add another weak external to the list, so it is drained from the
    // back rather than iterated. This ends because a written entry is not written again.
    while (!weak_externals_.empty()) {
      const coff_link_entry& weak = *weak_externals_.back();
      weak_externals_.pop_back();
      coff_link_entry* alternate = coff_weak_alternate(weak);
      if (alternate == nullptr) continue;
      if (context_.relocatable() && !alternate->is_written()) {
        // Makes is_wanted accept the alternate even when its name is to be stripped.
        alternate->output_index = coff_must_be_written;
        if (!_qiv_coff_write_global_sym(*alternate)) return false;
      }
      // The negative markers must not get into the table as an index.
      if (!alternate->is_written()) continue;
      state_.symbols.aux(weak.output_index)
          .set(coff_aux::tag_index, static_cast<uint32_t>(alternate->output_index));
    }
    return true;
  }

  coff_final_link_state& state_;
  const qiv_link_context& context_;
  std::vector<const coff_link_entry*> weak_externals_;  // written, but not yet with an alternate
};

}  // namespace

bool coff_link_write_globals(coff_final_link_state& state) { return GlobalWriter{state}.run(); }

}  // namespace qiv
