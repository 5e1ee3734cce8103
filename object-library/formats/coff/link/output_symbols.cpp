// Collects the output's symbols, and writes them with their strings.

#include "object-library/formats/coff/link/output_symbols.h"

#include "object-library/formats/coff/layout.h"
#include "object-library/formats/coff/private_data.h"
#include "object-library/formats/coff/sections.h"
#include "object-library/io/file_io.h"

namespace qiv {

std::optional<CoffOutputSymbols> CoffOutputSymbols::create(qiv_file& output, bool shares_strings) {
  std::optional<qiv_strtab> strings = _qiv_stringtab_init();
  if (!strings) return std::nullopt;
  // The section headers count on finding their names first, each in a place of its own.
  for (const qiv_section& section : output.sections()) {
    if (coff_has_long_name(output, section) &&
        !_qiv_stringtab_add(*strings, section.name, /*hash=*/false, /*copy=*/false)) {
      return std::nullopt;
    }
  }
  return CoffOutputSymbols{output, std::move(*strings), shares_strings};
}

std::optional<int32_t> CoffOutputSymbols::add(std::string_view name, coff_symbol_entry entry) {
  if (name.size() <= coff_inline_name_size) {
    entry.set_inline_name(name);
  } else {
    const std::optional<uint32_t> offset = add_string(name);
    if (!offset) return std::nullopt;
    entry.set_name_offset(*offset);
  }
  const uint32_t index = count();
  if (entry.storage_class == coff_storage_class::file) {
    end_file();
    last_file_ = index;
  }
  slots_.push_back({.symbol = entry});
  slots_.insert(slots_.end(), entry.aux_count, {.symbol = entry, .is_aux = true});
  return static_cast<int32_t>(index);
}

std::optional<uint32_t> CoffOutputSymbols::add_string(std::string_view text) {
  const auto offset = _qiv_stringtab_add(strings_, text, shares_strings_, /*copy=*/true);
  if (!offset) return std::nullopt;
  return coff_string_table_header_size + *offset;
}

void CoffOutputSymbols::chain_function_start(int32_t index) {
  if (open_function_start_) {
    aux(*open_function_start_).set(coff_aux::end_index, static_cast<uint32_t>(index));
  }
  open_function_start_.reset();
  if (aux(index).get(coff_aux::end_index) == 0) open_function_start_ = index;
}

void CoffOutputSymbols::end_file() {
  if (last_file_) slots_[*last_file_].symbol.value = count();
}

bool CoffOutputSymbols::write() {
  coff_file_data& data = coff_data(output_);
  data.raw_symbol_count = count();
  const qiv_size strings_size = _qiv_stringtab_size(strings_);
  if (slots_.empty() && strings_size == 0) return true;

  const qiv_coff_backend& backend = coff_backend(output_);
  const std::optional<qiv_buffer> table =
      qiv_buffer::create(slots_.size() * backend.symbol_entry_size + coff_string_table_header_size);
  if (!table) return false;
  util::ByteWriter out{table->bytes()};
  for (const slot& entry : slots_) {
    if (entry.is_aux) {
      backend.encode_aux(entry.symbol, entry.aux, out);
    } else {
      backend.encode_symbol(entry.symbol, out);
    }
  }
  out.u32(coff_string_table_header_size + strings_size);
  data.strings_written = true;
  return coff_check_position(data.symbols_pos + table->size() + strings_size) &&
         qiv_write_at(output_, data.symbols_pos, *table) && _qiv_stringtab_emit(output_, strings_);
}

}  // namespace qiv
