// Builds the native table of an input. A bad name offset costs only that name.

#include "object-library/formats/coff/native_table.h"

#include "object-library/formats/coff/raw_tables.h"
#include "object-library/io/file_io.h"

namespace qiv {
namespace {

constexpr uint32_t largest_entry_count = 0x71c71c7;
constexpr std::string_view corrupt_name = "<corrupt>";

void pointerize_aux(std::span<coff_native_entry> table, const coff_symbol_entry& symbol,
                    coff_native_entry& entry) {
  const bool is_section_symbol =
      symbol.storage_class == coff_storage_class::static_ && symbol.type == coff_null_type;
  if (is_section_symbol || symbol.storage_class == coff_storage_class::file) return;
  const uint32_t end = entry.aux.get(coff_aux::end_index);
  if (coff_has_end_index(symbol) && end != 0 && end < table.size()) entry.end_target = &table[end];
  const uint32_t tag = entry.aux.get(coff_aux::tag_index);
  if (tag < table.size()) entry.index_target = &table[tag];
}

bool decode_entries(qiv_file& file, std::span<coff_native_entry> table) {
  const auto claims_aux = coff_backend(file).pointerize_aux;
  for (uint32_t index = 0; index < table.size();) {
    coff_native_entry& native = table[index];
    native = coff_native_entry{coff_raw_symbol(file, index++)};
    if (native.symbol.aux_count > table.size() - index) return fail(qiv_error::bad_value);
    for (coff_native_entry& entry : native.aux_entries()) {
      entry.aux = coff_raw_aux(file, native.symbol, index++);
      if (claims_aux == nullptr || !claims_aux(table, native, entry)) {
        pointerize_aux(table, native.symbol, entry);
      }
    }
  }
  return true;
}

// Finds the names of symbols, all of them in the file's pool.
class NameReader {
 public:
  explicit NameReader(qiv_file& file) : file_(file), backend_(coff_backend(file)) {}

  std::optional<std::string_view> name_of(const coff_native_entry& native) {
    const coff_symbol_entry& symbol = native.symbol;
    if (symbol.storage_class == coff_storage_class::file && symbol.aux_count != 0) {
      return file_name(native.aux_entries());
    }
    if (symbol.has_inline_name()) return coff_copy_name(file_, symbol.name);
    if (symbol.name_offset() == 0) return "";
    return backend_.symbol_name_in_debug(symbol) ? debug_string(symbol.name_offset())
                                                 : string(symbol.name_offset());
  }

 private:
  std::optional<std::string_view> string(uint32_t offset) {
    const std::optional<std::string_view> table = coff_lasting_string_table(file_);
    if (!table) return std::nullopt;
    return coff_string_at(*table, offset).value_or(corrupt_name);
  }

  // In a PE file the name may run on through further entries.
  std::optional<std::string_view> file_name(std::span<const coff_native_entry> entries) {
    const coff_aux_entry& first = entries.front().aux;
    if (!first.has_inline_file_name()) return string(first.get(coff_aux::name_offset));
    if (!coff_data(file_).is_pe) entries = entries.first(1);
    std::string name;
    for (const coff_native_entry& entry : entries) {
      name += util::as_text(Bytes{entry.aux.bytes}.first(backend_.file_name_length));
    }
    return coff_copy_name(file_, util::as_bytes(name));
  }

  std::optional<std::string_view> debug_string(uint32_t offset) {
    if (!debug_strings_) debug_strings_ = read_debug_strings();
    if (!debug_strings_) return "";
    return coff_string_at(*debug_strings_, offset).value_or(corrupt_name);
  }

  std::optional<std::string_view> read_debug_strings() {
    const qiv_section* section = qiv_get_section_by_name(file_, ".debug");
    if (section == nullptr) return fail(qiv_error::no_debug_section);
    const auto contents = qiv_read_block(file_, section->contents_pos, section->size);
    return contents ? qiv_copy_string(file_, util::as_text(*contents)) : std::nullopt;
  }

  qiv_file& file_;
  const qiv_coff_backend& backend_;
  std::optional<std::string_view> debug_strings_;
};

}  // namespace

std::optional<std::span<coff_native_entry>> coff_get_normalized_symtab(qiv_file& file) {
  coff_file_data& data = coff_data(file);
  if (!data.native_table.empty()) return data.native_table;
  if (!coff_read_raw_symbols(file)) return std::nullopt;
  if (data.raw_symbol_count > largest_entry_count) return fail(qiv_error::file_too_big);

  const auto table = qiv_new_array<coff_native_entry>(file, data.raw_symbol_count);
  const auto names = qiv_new_array<std::string_view>(file, data.raw_symbol_count);
  if (!table || !names || !decode_entries(file, *table)) return std::nullopt;
  if (!data.raw_symbols.keep) data.raw_symbols = {};

  NameReader reader{file};
  for (size_t index = 0; index < table->size(); ++index) {
    if (!(*table)[index].is_symbol) continue;
    const std::optional<std::string_view> name = reader.name_of((*table)[index]);
    if (!name) return std::nullopt;
    (*names)[index] = *name;
  }
  data.native_names = *names;
  return data.native_table = *table;
}

}  // namespace qiv
