#include "assembler/writer/data_into_text.h"

#include <unordered_set>
#include <vector>

#include "assembler/directives/reloc_list.h"
#include "assembler/fragments/fixup.h"
#include "assembler/fragments/subsection.h"
#include "assembler/output_file.h"
#include "assembler/symbols/section_symbols.h"
#include "assembler/symbols/symbol_list.h"
#include "assembler/symbols/symbol_table.h"
#include "object-library/core/file.h"
#include "utility-library/linked_range.h"

namespace kel {
namespace {

// Not every symbol is in the table or on the list, so they are found through what refers to them.
class SymbolMover {
 public:
  explicit SymbolMover(symbol& data_start) : data_start_(data_start) {}

  // Moves the symbol and those in its value. The section's own symbol cannot move, and is replaced.
  void move(symbol*& reference) {
    visit(reference);
    while (!pending_.empty()) {
      expression& value = *pending_.back();
      pending_.pop_back();
      if (value.op != expr_op::symbol && !is_unary(value.op) && value.op != expr_op::symbol_rva) {
        visit(value.op_symbol);
      }
      visit(value.add_symbol);
    }
  }

 private:
  void visit(symbol*& sym) {
    if (sym == nullptr) return;
    if (sym == section_info_of(data_section)->sym) sym = &data_start_;
    if (S_GET_SEGMENT(*sym) == data_section) S_SET_SEGMENT(*sym, text_section);
    if (!symbol_is_constant(*sym) && seen_.insert(sym).second) {
      pending_.push_back(&symbol_value_expression(*sym));
    }
  }

  symbol& data_start_;
  std::unordered_set<const symbol*> seen_;
  std::vector<expression*> pending_;
};

void move_symbols(symbol& data_start) {
  // A reference to the section's name must be known for one before it can be replaced.
  if (symbol_find_exact(data_section->name, true) != nullptr) section_symbol(data_section);

  SymbolMover mover{data_start};
  for (symbol* sym = listed_symbols.first; sym != nullptr; sym = symbol_next(*sym)) {
    symbol* reference = sym;
    mover.move(reference);
  }
  for (reloc_list_entry& entry : reloc_list()) {
    mover.move(entry.offset_symbol);
    mover.move(entry.sym);
  }
  for (const qiv::qiv_section& section : output_file->sections()) {
    for (frag& fragment : util::linked(section_first_frag(&section))) mover.move(fragment.sym);
    for (fixup& fix : util::linked(section_info_of(&section)->fixups.first)) {
      mover.move(fix.add_symbol);
      mover.move(fix.subtract_symbol);
    }
  }
}

}  // namespace

void move_data_into_text() {
  section_info& text = *section_info_of(text_section);
  section_info& data = *section_info_of(data_section);
  frag* first_frag = data.first_chain->first_frag;
  symbol& data_start = temp_label_new(text_section, first_frag, 0);
  move_symbols(data_start);
  for (frag& fragment : util::linked(first_frag)) {
    if (fragment.kind == frag_kind::org && fragment.sym == nullptr) fragment.sym = &data_start;
  }

  text.first_chain->last_frag->next = first_frag;
  text.first_chain->last_frag = data.first_chain->last_frag;
  data.first_chain = nullptr;
  fixup_list_splice(text.fixups, data.fixups);
  section_raise_alignment(text_section, section_alignment(data_section));
}

}  // namespace kel
