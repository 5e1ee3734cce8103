// Writes and reads the line numbers of a COFF file.

#include "object-library/formats/coff/line_numbers.h"

#include <algorithm>
#include <unordered_map>

#include "object-library/formats/coff/raw_tables.h"
#include "object-library/formats/coff/symbol_numbering.h"
#include "object-library/io/file_io.h"

namespace qiv {
namespace {

using function_lines = std::span<qiv_line_entry>;

// None for a symbol in a standard section, which has no block to hold them.
function_lines lines_to_write(qiv_symbol& symbol) {
  const qiv_coff_symbol* function = coff_symbol_from(symbol);
  if (function == nullptr || function->line_entries == nullptr || symbol.section == nullptr ||
      symbol.section->owner == nullptr) {
    return {};
  }
  return coff_function_lines(function->line_entries);
}

bool write_block(qiv_file& file, const qiv_section& section,
                 std::span<const function_lines> functions) {
  const qiv_coff_backend& backend = coff_backend(file);
  const auto block = qiv_buffer::create(uint64_t{section.line_count} * backend.line_entry_size);
  if (!block) return false;
  util::ByteWriter out{block->bytes()};
  for (const function_lines lines : functions) {
    backend.encode_line({.where = lines.front().where, .line = 0}, out);
    for (const qiv_line_entry& entry : lines.subspan(1)) {
      if (entry.line > UINT16_MAX) {
        _qiv_error_handler("%pB: line number overflow: 0x%lx > 0xffff", file, entry.line);
        return fail(qiv_error::file_truncated);
      }
      backend.encode_line({.where = entry.where, .line = static_cast<uint16_t>(entry.line)}, out);
    }
  }
  return qiv_write_at(file, section.lines_pos, out.written());
}

qiv_coff_symbol* function_named_by(qiv_file& file, uint32_t symbol_index, uint32_t entry_number) {
  const coff_file_data& data = coff_data(file);
  if (symbol_index >= data.conversion_table.size()) {
    _qiv_error_handler("%pB: warning: illegal symbol index 0x%lx in line number entry %d", file,
                       symbol_index, entry_number);
    return nullptr;
  }
  if (data.conversion_table[symbol_index] == coff_file_data::no_symbol) {
    _qiv_error_handler("%pB: warning: illegal symbol in line number entry %d", file, entry_number);
    return nullptr;
  }
  qiv_coff_symbol& function = data.symbols[data.conversion_table[symbol_index]];
  if (function.line_entries != nullptr) {
    _qiv_error_handler("%pB: warning: duplicate line number information for `%s'", file,
                       function.name);
  }
  return &function;
}

// Lines that belong to no function are dropped. Returns the first entry of each function.
std::vector<qiv_line_entry*> decode_block(qiv_section& section, Bytes block) {
  qiv_file& file = *section.owner;
  std::vector<qiv_line_entry*> functions;
  util::ByteReader in{block};
  qiv_coff_symbol* function = nullptr;
  section.line_count = 0;
  for (uint32_t number = 0; !in.at_end(); ++number) {
    const coff_line_number stored = coff_backend(file).decode_line(in);
    if (stored.line == 0) function = function_named_by(file, stored.where, number);
    if (function == nullptr) continue;
    qiv_line_entry& entry = section.line_numbers[section.line_count++];
    if (stored.line == 0) {
      entry = {.function = function};
      function->line_entries = functions.emplace_back(&entry);
    } else {
      entry = {.line = stored.line, .where = stored.where - section.vma};
    }
  }
  return functions;
}

bool coff_compare_line_functions(const qiv_line_entry* a, const qiv_line_entry* b) {
  return a->function->value < b->function->value;
}

bool sort_by_address(qiv_section& section, std::vector<qiv_line_entry*>& functions) {
  if (std::is_sorted(functions.begin(), functions.end(), coff_compare_line_functions)) return true;
  std::stable_sort(functions.begin(), functions.end(), coff_compare_line_functions);
  const auto sorted = qiv_new_array<qiv_line_entry>(*section.owner, section.line_count + 1);
  if (!sorted) return false;
  qiv_line_entry* next = section.line_numbers = sorted->data();
  for (qiv_line_entry* first : functions) {
    const function_lines lines = coff_function_lines(first);
    static_cast<qiv_coff_symbol*>(first->function)->line_entries = next;
    next = std::copy(lines.begin(), lines.end(), next);
  }
  return true;
}

// Blocks do not overlap, so all of them together, `total_size` so far, must fit in the file.
bool read_block(qiv_section& section, uint64_t& total_size) {
  qiv_file& file = *section.owner;
  if (section.line_count > section.size) {
    _qiv_error_handler("%pB: warning: line number count (%#lx) exceeds section size (%#lx)", file,
                       section.line_count, section.size);
    return fail(qiv_error::bad_value);
  }
  const uint32_t entry_size = coff_backend(file).line_entry_size;
  total_size += uint64_t{section.line_count} * entry_size;
  std::optional<MutableBytes> block;
  if (qiv_file_holds(file, 0, total_size)) {
    block = coff_alloc_and_read(file, section.line_count, entry_size, section.lines_pos);
  }
  if (!block) {
    _qiv_error_handler("%pB: warning: line number table read failed", file);
    return false;
  }
  const auto entries = qiv_new_array<qiv_line_entry>(file, section.line_count + 1);
  if (!entries) return false;
  section.line_numbers = entries->data();
  std::vector<qiv_line_entry*> functions = decode_block(section, *block);
  return sort_by_address(section, functions);
}

}  // namespace

uint64_t coff_count_linenumbers(qiv_file& file) {
  uint64_t total = 0;
  for (const qiv_section& section : file.sections()) total += section.line_count;
  // A link writes the lines by itself, and leaves their counts but no symbols.
  if (file.output_symbols().empty()) return total;

  qiv_assert(total == 0);
  for (qiv_symbol* symbol : file.output_symbols()) {
    const auto count = static_cast<uint32_t>(lines_to_write(*symbol).size());
    if (count == 0) continue;
    total += count;
    qiv_section& output = coff_output_section(*symbol->section);
    if (!qiv_is_standard_section(&output)) output.line_count += count;
  }
  return total;
}

void coff_place_function_lines(const qiv_file& file, qiv_coff_symbol& function,
                               uint32_t symbol_index) {
  const function_lines lines = lines_to_write(function);
  if (lines.empty() || std::exchange(function.lines_done, true)) return;
  qiv_section& output = coff_output_section(*function.section);

  lines.front().where = symbol_index;
  for (qiv_line_entry& entry : lines.subspan(1)) {
    entry.where += output.vma + function.section->output_offset;
  }
  if (const auto aux = function.native_entries->aux_entries(); !aux.empty()) {
    aux.front().aux.set(coff_aux::line_pointer, static_cast<uint32_t>(output.moving_lines_pos));
  }
  if (!qiv_is_standard_section(&output)) {
    output.moving_lines_pos += lines.size() * coff_backend(file).line_entry_size;
  }
}

bool coff_write_linenumbers(qiv_file& file) {
  std::unordered_map<const qiv_section*, std::vector<function_lines>> functions;
  for (qiv_symbol* symbol : file.output_symbols()) {
    const function_lines lines = lines_to_write(*symbol);
    if (!lines.empty()) functions[&coff_output_section(*symbol->section)].push_back(lines);
  }
  for (const qiv_section& section : file.sections()) {
    if (section.line_count != 0 && !write_block(file, section, functions[&section])) return false;
  }
  return true;
}

bool coff_read_linenumbers(qiv_file& file) {
  uint64_t total_size = 0;
  for (qiv_section& section : file.sections()) {
    if (section.line_count != 0 && !read_block(section, total_size)) return false;
  }
  return true;
}

}  // namespace qiv
