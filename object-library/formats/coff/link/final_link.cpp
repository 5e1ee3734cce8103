// Carries out the link orders, and then writes the tables that they have filled. Those are placed
// just as the writer will place them again, so its headers point at them.

#include "object-library/formats/coff/link/final_link.h"

#include "object-library/formats/coff/layout.h"
#include "object-library/formats/coff/link/empty_sections.h"
#include "object-library/formats/coff/link/global_symbols.h"
#include "object-library/formats/coff/link/input_file.h"
#include "object-library/formats/coff/link/local_symbols.h"
#include "object-library/formats/coff/relocation_writer.h"
#include "object-library/io/file_io.h"
#include "object-library/link/link_order.h"

namespace qiv {
namespace {

// Only a relocatable output has relocations, and none can refer to a section without a symbol.
bool _qiv_coff_reloc_link_order(coff_final_link_state& state, qiv_section& section,
                                const link_order& order) {
  qiv_link_context& context = state.context;
  const reloc_howto* howto = qiv_reloc_type_lookup(state.output, order.reloc.code);
  if (howto == nullptr) return fail(qiv_error::bad_value);
  if (!context.relocatable() || order.type == link_order_type::section_reloc) _qiv_abort();
  if (order.reloc.addend != 0 &&
      !link_order_store_addend(state.output, context, section, order, *howto)) {
    return false;
  }
  const coff_reloc_entry reloc{.address = section.vma + order.offset,
                               .type = static_cast<uint16_t>(howto->type)};
  auto* entry = static_cast<coff_link_entry*>(qiv_wrapped_link_hash_lookup(
      state.output, context, order.reloc.symbol_name, qiv_lookup::find, link_follow::yes));
  if (entry == nullptr) {
    context.callback_table->on_unattached_reloc(context, order.reloc.symbol_name, {});
  }
  state.tables[&section].relocs.push_back(entry != nullptr ? coff_reloc_against(reloc, *entry)
                                                           : coff_output_reloc{reloc});
  return true;
}

// A COFF input is linked whole when the first of its sections comes up.
bool carry_out(coff_final_link_state& state, qiv_section& section, link_order& order) {
  if (order.is_reloc()) return _qiv_coff_reloc_link_order(state, section, order);
  if (order.type != link_order_type::indirect || !coff_has_file_data(*order.input_section->owner)) {
    return _qiv_default_link_order(state.output, state.context, section, order);
  }
  qiv_file& input = *order.input_section->owner;
  if (coff_backend(input).output_has_begun(input)) return true;
  if (!_qiv_coff_link_input_qiv(state, input)) return false;
  input.output_started = true;
  return true;
}

bool link_inputs(coff_final_link_state& state) {
  link_mark_input_sections(state.output);
  for (qiv_file& input : state.context.inputs()) input.output_started = false;
  for (qiv_section& section : state.output.sections()) {
    for (link_order& order : link_orders(section)) {
      if (!carry_out(state, section, order)) return false;
    }
  }
  for (qiv_file& input : state.context.inputs()) {
    if (!coff_is_coff_family(input) && !coff_link_copy_alien_symbols(state, input)) return false;
  }
  state.symbols.end_file();
  return true;
}

bool place_tables(coff_final_link_state& state) {
  uint64_t line_count = 0;
  for (qiv_section& section : state.output.sections()) {
    const coff_section_tables& tables = state.tables[&section];
    section.reloc_count = static_cast<uint32_t>(tables.relocs.size());
    section.line_count = static_cast<uint32_t>(tables.lines.size());
    if (section.reloc_count != 0) section.flags.set(QIV_SECTION_RELOC);
    line_count += section.line_count;
  }
  return coff_place_tables(state.output, line_count);
}

bool write_relocs(coff_final_link_state& state, const qiv_section& section) {
  if (section.reloc_count == 0) return true;
  const auto table = qiv_buffer::create(coff_relocs_size(state.output, section));
  if (!table) return false;
  util::ByteWriter out{table->bytes()};
  coff_encode_reloc_count(state.output, section, out);
  for (auto [reloc, entry] : state.tables[&section].relocs) {
    if (entry != nullptr) {
      if (!qiv_assert(entry->is_written())) return fail(qiv_error::bad_value);
      reloc.symbol_index = entry->output_index;
    }
    coff_backend(state.output).encode_reloc(reloc, out);
  }
  return qiv_write_at(state.output, section.relocs_pos, *table);
}

void point_at_lines(CoffOutputSymbols& symbols, int32_t index, qiv_file_offset position) {
  const coff_symbol_entry& symbol = symbols.symbol(index);
  if (symbol.aux_count != 0 &&
      (coff_is_function_type(symbol.type) || symbol.storage_class == coff_storage_class::block)) {
    symbols.aux(index).set(coff_aux::line_pointer, static_cast<uint32_t>(position));
  }
}

bool write_lines(coff_final_link_state& state, const qiv_section& section) {
  if (section.line_count == 0) return true;
  const qiv_coff_backend& backend = coff_backend(state.output);
  const auto table = qiv_buffer::create(uint64_t{section.line_count} * backend.line_entry_size);
  if (!table) return false;
  util::ByteWriter out{table->bytes()};
  for (const coff_line_number& line : state.tables[&section].lines) {
    if (line.line == 0) {
      point_at_lines(state.symbols, static_cast<int32_t>(line.where),
                     section.lines_pos + out.position());
    }
    backend.encode_line(line, out);
  }
  return qiv_write_at(state.output, section.lines_pos, *table);
}

bool write_tables(coff_final_link_state& state) {
  if (!place_tables(state) || !coff_link_write_globals(state)) return false;
  for (const qiv_section& section : state.output.sections()) {
    if (!write_relocs(state, section) || !write_lines(state, section)) return false;
  }
  stab_merge_state& stabs = coff_link_table_of(state.context).stabs;
  return (stabs.string_section == nullptr || _qiv_write_stab_strings(state.output, stabs)) &&
         state.symbols.write();
}

}  // namespace

bool _qiv_coff_final_link(qiv_file& output, qiv_link_context& context) {
  const qiv_coff_backend& backend = coff_backend(output);
  coff_data(output).link = &context;
  coff_link_place_empty_sections(context);
  if (!output.output_started && !backend.compute_file_positions(output)) return false;
  std::optional<CoffOutputSymbols> symbols =
      CoffOutputSymbols::create(output, !context.traditional_output);
  if (!symbols) return false;

  coff_final_link_state state{context, output, std::move(*symbols)};
  if (backend.start_final_link != nullptr && !backend.start_final_link(output, context)) {
    return false;
  }
  if (!link_inputs(state) || !backend.final_link_postscript(output, context) ||
      !write_tables(state)) {
    return false;
  }
  // The writer is left no symbols of its own to write.
  output.symbol_count = 0;
  return true;
}

}  // namespace qiv
