// COFF's own debugging information is two things: a chain of file symbols, each followed by the
// symbols of that source file, and for each section a list of lines, in runs by function.

#include "object-library/formats/coff/source_lookup.h"

#include "object-library/formats/coff/private_data.h"
#include "object-library/formats/coff/sections.h"

namespace qiv {
namespace {

using NativeTable = std::span<const coff_native_entry>;

// Code this far behind the start of the last function that has lines is taken to be another's.
constexpr qiv_vma reach_of_last_function = 0x100;

size_t next_symbol(NativeTable table, size_t index) {
  return index + 1 + table[index].symbol.aux_count;
}

bool is_symbol(NativeTable table, size_t index) {
  return index < table.size() && table[index].is_symbol;
}

bool is_file_symbol(NativeTable table, size_t index) {
  return is_symbol(table, index) && table[index].symbol.storage_class == coff_storage_class::file;
}

// The value of the source file's first symbol in the section.
std::optional<qiv_vma> start_of_source(NativeTable table, size_t file_symbol,
                                       const qiv_section& section) {
  for (size_t i = next_symbol(table, file_symbol); is_symbol(table, i) && !is_file_symbol(table, i);
       i = next_symbol(table, i)) {
    const coff_symbol_entry& symbol = table[i].symbol;
    if (symbol.section_number > 0 && &coff_symbol_section(section, symbol) == &section)
      return symbol.value;
  }
  return std::nullopt;
}

std::string_view nearest_source_file(const coff_file_data& data, const qiv_section& section,
                                     qiv_vma offset) {
  const NativeTable table = data.native_table;
  size_t index = 0;
  while (is_symbol(table, index) && !is_file_symbol(table, index))
    index = next_symbol(table, index);
  if (!is_symbol(table, index)) return {};

  std::string_view name = data.native_names[index];
  qiv_vma nearest_start = 0;
  while (const auto start = start_of_source(table, index, section)) {
    if (*start >= nearest_start && *start <= offset) {
      name = data.native_names[index];
      nearest_start = *start;
    }
    const size_t next = table[index].symbol.value;
    if (next <= index || !is_file_symbol(table, next)) break;
    index = next;
  }
  return name;
}

// A function's first line is in the ".bf" symbol that follows it, perhaps after a debugging symbol.
std::optional<uint32_t> first_line_of(NativeTable table, qiv_symbol& function) {
  const coff_native_entry* native = coff_native_entries_of(function);
  if (native < table.data() || native >= table.data() + table.size()) return std::nullopt;
  size_t index = next_symbol(table, static_cast<size_t>(native - table.data()));
  if (is_symbol(table, index) && table[index].symbol.section_number == coff_debug_section_number) {
    index = next_symbol(table, index);
  }
  if (!is_symbol(table, index) || table[index].symbol.aux_count == 0 || index + 1 == table.size()) {
    return std::nullopt;
  }
  return table[index + 1].aux.get(coff_aux::line);
}

void advance(coff_line_cursor& cursor, NativeTable table, const qiv_section& section,
             qiv_vma offset) {
  if (offset < cursor.offset) cursor = {};
  cursor.offset = offset;
  for (; cursor.next_entry < section.line_count; ++cursor.next_entry) {
    const qiv_line_entry& entry = section.line_numbers[cursor.next_entry];
    if (entry.line != 0) {
      if (entry.where > offset) return;
      cursor.line = cursor.line_base + entry.line - 1;
    } else if (entry.function != nullptr) {
      if (entry.function->value > offset) return;
      cursor.function = entry.function;
      if (const auto line = first_line_of(table, *entry.function))
        cursor.line = cursor.line_base = *line;
    }
  }
}

std::optional<qiv_source_position> find_by_line_numbers(qiv_file& file, qiv_section& section,
                                                        qiv_vma offset) {
  const coff_file_data& data = coff_data(file);
  if (data.native_table.empty()) return std::nullopt;
  qiv_source_position position;
  if (section.line_numbers == nullptr) return position;

  coff_section_data* kept = section.owner == &file ? coff_need_section_data(section) : nullptr;
  coff_line_cursor fresh;
  coff_line_cursor& cursor = kept != nullptr ? kept->line_cursor : fresh;
  advance(cursor, data.native_table, section, offset);
  if (cursor.function != nullptr) {
    const bool is_past_all_lines = cursor.next_entry == section.line_count;
    if (is_past_all_lines && offset - cursor.function->value > reach_of_last_function)
      return position;
    position.function_name = cursor.function->name;
  }
  position.line = cursor.line;
  // Only a line places the address in a source file: the symbols of a file need not follow its file
  // symbol, and code that no source owns, such as padding or a linker's stubs, lies among them.
  if (position.line != 0) position.file_name = nearest_source_file(data, section, offset);
  return position;
}

std::optional<qiv_source_position> find_by_dwarf(qiv_file& file, qiv_symbol_table symbols,
                                                 const qiv_section& section, qiv_vma offset) {
  dwarf2_cache& cache = coff_data(file).dwarf;
  const auto position = _qiv_dwarf2_find_nearest_line(file, symbols, section, offset, cache);
  const qiv_vma bias = position ? 0 : _qiv_dwarf2_find_symbol_bias(symbols, cache);
  return bias == 0 ? position
                   : _qiv_dwarf2_find_nearest_line(file, symbols, section, offset + bias, cache);
}

}  // namespace

std::optional<qiv_source_position> coff_find_nearest_line(qiv_file& file, qiv_symbol_table symbols,
                                                          qiv_section& section, qiv_vma offset) {
  if (!coff_has_file_data(file)) return fail(qiv_error::invalid_operation);
  const stab_answer by_stabs =
      _qiv_stab_section_find_nearest_line(file, symbols, section, offset, coff_data(file).stabs);
  if (by_stabs.failed || by_stabs.position) return by_stabs.position;
  auto by_dwarf = find_by_dwarf(file, symbols, section, offset);
  if (!by_dwarf) return find_by_line_numbers(file, section, offset);
  by_dwarf->discriminator = 0;  // COFF's answers have none, whatever their source
  return by_dwarf;
}

std::optional<qiv_source_position> coff_find_inliner_info(qiv_file& file) {
  if (!coff_has_file_data(file)) return fail(qiv_error::invalid_operation);
  return _qiv_dwarf2_find_inliner_info(coff_data(file).dwarf);
}

}  // namespace qiv
