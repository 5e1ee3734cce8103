// An a.out input is dealt with whole when the first of its sections is met. Contents go straight to
// the file; the tables are gathered in memory, since their sizes decide where they lie.

#include "object-library/formats/aout/final_link.h"

#include <unordered_set>

#include "object-library/formats/aout/link_relocations.h"
#include "object-library/formats/aout/object_writer.h"
#include "object-library/io/file_io.h"

namespace qiv {
namespace {

// The relocations of another format cannot be carried over.
bool check_input_formats(const qiv_file& output, const qiv_link_context& context) {
  for (const qiv_file& input : context.inputs()) {
    // A link that is not relocatable accepts inputs of other formats here; write_contents hands
    // their orders to the generic code.
    if (!context.relocatable() || is_aout(&input)) continue;
    _qiv_error_handler("%pB: relocatable link from %s to %s not supported", input,
                       input.target->name, output.target->name);
    return fail(qiv_error::invalid_operation);
  }
  return true;
}

// Carries out one link. `relocations_` keeps a reference to `symbols_`, so `symbols_` has to be
// declared before it.
class FinalLink {
 public:
  FinalLink(qiv_file& output, qiv_link_context& context, OutputSymbols& table)
      : output_(output),
        context_(context),
        table_(table),
        symbols_(output, context, table),
        relocations_(output, context, symbols_) {}

  // The order matters. Input contents go first and fill the symbol and relocation tables, then
  // come the global symbols, then the relocations that the driver itself asked for, and the tables
  // last, when their sizes are final. The first failure stops the rest.
  bool run() {
    // aout_link_input_file skips sections without a mark, so the marks have to be set before the
    // first order.
    link_mark_input_sections(output_);
    return write_dynamic_symbol() && for_each_order(&FinalLink::write_contents) &&
           write_other_symbols() && for_each_order(&FinalLink::write_reloc) && write_tables();
  }

 private:
  // A loader looks for it in the first place.
  bool write_dynamic_symbol() {
    qiv_link_hash_entry* entry =
        qiv_link_hash_lookup(context_.symbol_table, "__DYNAMIC", qiv_lookup::find, link_follow::no);
    // A name that the link never met is no error: there is just nothing to put first.
    return entry == nullptr || symbols_.aout_link_write_other_symbol(*entry);
  }

  bool write_other_symbols() {
    return qiv_link_hash_traverse(*context_.symbol_table, [&](qiv_link_hash_entry& entry) {
      return symbols_.aout_link_write_other_symbol(entry);
    });
  }

  // Both passes see every order. Each returns true for the orders that belong to the other.
  bool for_each_order(bool (FinalLink::*carry_out)(qiv_section&, link_order&)) {
    for (qiv_section& section : output_.sections()) {
      for (link_order& order : link_orders(section)) {
        if (!(this->*carry_out)(section, order)) return false;
      }
    }
    return true;
  }

  bool write_contents(qiv_section& section, link_order& order) {
    if (order.type == link_order_type::indirect && is_aout(order.input_section->owner)) {
      qiv_file& input = *order.input_section->owner;
      // An input with text and data can bring an order for each. The first one inserts the file
      // and links both sections; the second finds it in `done_` and has nothing left to do.
      return !done_.insert(&input).second || aout_link_input_file(input);
    }
    return order.is_reloc() || _qiv_default_link_order(output_, context_, section, order);
  }

  bool write_reloc(qiv_section& section, link_order& order) {
    return !order.is_reloc() || relocations_.aout_link_reloc_link_order(section, order);
  }

  bool aout_link_input_file(qiv_file& input) {
    const std::optional<RawSymbols> symbols = aout_slurp_symbol_table_raw(input);
    if (!symbols) return false;
    // The map tells where each input symbol went in the output, which the relocations below need,
    // so symbols are written before sections.
    const std::optional<aout_symbol_map> map = symbols_.aout_link_write_symbols(input, *symbols);
    if (!map) return false;
    const aout_data& own = aout_data_of(input);
    for (qiv_section* section : {own.text_section, own.data_section}) {
      if (!section->linker_mark) continue;
      if (!relocations_.aout_link_input_section({input, *symbols, *map}, *section)) return false;
    }
    // The relocations still look up names in `symbols`, so this waits until both sections are
    // done.
    if (!context_.keep_input_memory) aout_free_cached_symbols(input);
    return true;
  }

  bool write_tables() {
    aout_data& own = aout_data_of(output_);
    // The positions below are computed from this header, so all three sizes have to be set first.
    own.exec.trsize = static_cast<qiv_size>(relocations_.text_table().size());
    own.exec.drsize = static_cast<qiv_size>(relocations_.data_table().size());
    own.exec.syms = table_.size() * aout_nlist_size;
    // The tables hold encoded bytes: with 8-byte entries, 40 bytes make 5 relocations.
    own.text_section->reloc_count = own.exec.trsize / own.reloc_entry_size;
    own.data_section->reloc_count = own.exec.drsize / own.reloc_entry_size;
    output_.out_symbols = nullptr;
    output_.symbol_count = table_.size();

    const aout_positions at = aout_positions_of(own.exec);
    own.text_section->relocs_pos = at.text_relocs;
    own.data_section->relocs_pos = at.data_relocs;
    // Only the first write names a position. The data relocations and the symbols follow on from
    // it, so these calls cannot change places.
    return qiv_write_at(output_, at.text_relocs, relocations_.text_table()) &&
           qiv_write_all(output_, relocations_.data_table()) && table_.write();
  }

  qiv_file& output_;
  qiv_link_context& context_;
  OutputSymbols& table_;
  LinkedSymbols symbols_;
  LinkedRelocations relocations_;
  std::unordered_set<const qiv_file*> done_;
};

}  // namespace

bool i386_aout_emx_32_final_link(qiv_file& output, qiv_link_context& context) {
  // LinkedRelocations::attach casts the table's entries to aout_link_hash_entry, which holds only
  // for a table of this kind.
  if (context.symbol_table->table_kind != link_table_kind::aout) {
    return fail(qiv_error::invalid_operation);
  }
  if (context.position_independent()) output.flags |= QIV_FILE_DYNAMIC;
  if (!check_input_formats(output, context) || !i386_aout_emx_32_adjust_sizes_and_vmas(output)) {
    return false;
  }
  // FinalLink keeps a reference to the table, so the table lives out here.
  std::optional<OutputSymbols> table = OutputSymbols::create(output);
  return table && FinalLink{output, context, *table}.run();
}

}  // namespace qiv
