// The caches of an input's symbol table and string table.

#include "object-library/formats/coff/raw_tables.h"

#include "object-library/io/file_io.h"

namespace qiv {
namespace {

// Loads the two tables and finds names in them. The string table follows the last symbol entry
// directly, so its position is computed from the symbol count. `coff_read_raw_symbols` has to
// succeed before single entries are decoded, whereas the name functions load the strings
// themselves. Views into the cached tables end with `coff_free_symbol_cache`; the lasting variants
// return views into the pool instead.
uint64_t raw_symbols_size(const qiv_file& file) {
  return uint64_t{coff_data(file).raw_symbol_count} * coff_backend(file).symbol_entry_size;
}

// The index counts raw entries, auxiliary ones included. With entries of 18 bytes, index 3 starts
// at byte 54. The table must already be cached.
util::ByteReader raw_entry_reader(const qiv_file& file, uint32_t index) {
  return util::ByteReader{coff_data(file).raw_symbols.bytes}.at(
      uint64_t{index} * coff_backend(file).symbol_entry_size);
}

void cache(coff_cached_table& table, qiv_buffer contents) {
  // The view is taken after the move, from the buffer that the table now owns.
  table.storage = std::move(contents);
  table.bytes = table.storage.bytes();
}

// A file that ends with its symbols has an empty table.
std::optional<uint32_t> read_string_table_size(qiv_file& file, qiv_file_offset position) {
  std::array<uint8_t, coff_string_table_header_size> field;
  if (!qiv_file_holds(file, position, field.size()) || !qiv_read_at(file, position, field)) {
    // Being too short for the size field is the one failure that counts as an empty table; other
    // read errors go to the caller.
    if (qiv_get_error() != qiv_error::file_truncated) return std::nullopt;
    return coff_string_table_header_size;
  }
  const uint32_t size = util::ByteReader{field}.u32();
  // The stored size includes its own field, so less than 4 is impossible. Comparing it with the
  // length of the file rejects an absurd size before a buffer of that size is requested.
  if (size < field.size() || !qiv_file_holds(file, 0, size)) {
    _qiv_error_handler("%pB: bad string table size %llu", file, size);
    return fail(qiv_error::bad_value);
  }
  return size;
}

bool is_in_string_table(const coff_symbol_entry& symbol) {
  // Offset 0 is no reference to the table, so such an entry is handled like one that holds its own
  // name.
  return !symbol.has_inline_name() && symbol.name_offset() != 0;
}

std::optional<std::string_view> name_in(std::optional<std::string_view> table,
                                        const coff_symbol_entry& symbol) {
  // A smaller offset would point into the size field, where no name can start.
  if (symbol.name_offset() < coff_string_table_header_size) return fail(qiv_error::bad_value);
  return table ? coff_string_at(*table, symbol.name_offset()) : std::nullopt;
}

}  // namespace

bool coff_read_raw_symbols(qiv_file& file) {
  coff_file_data& data = coff_data(file);
  const uint64_t size = raw_symbols_size(file);
  // A file without symbols succeeds and leaves the cache empty, so empty bytes alone are no sign
  // of failure.
  if (!data.raw_symbols.bytes.empty() || size == 0) return true;
  if (size > UINT32_MAX) return fail(qiv_error::file_truncated);
  std::optional<qiv_buffer> contents = qiv_read_block(file, data.symbols_pos, size);
  if (!contents) return false;
  cache(data.raw_symbols, std::move(*contents));
  return true;
}

coff_symbol_entry coff_raw_symbol(qiv_file& file, uint32_t index) {
  util::ByteReader in = raw_entry_reader(file, index);
  return coff_backend(file).decode_symbol(file, in);
}

coff_aux_entry coff_raw_aux(const qiv_file& file, const coff_symbol_entry& owner, uint32_t index) {
  util::ByteReader in = raw_entry_reader(file, index);
  return coff_backend(file).decode_aux(owner, in);
}

std::optional<std::string_view> coff_read_string_table(qiv_file& file) {
  coff_file_data& data = coff_data(file);
  if (!data.strings.bytes.empty()) return util::as_text(data.strings.bytes);
  if (data.symbols_pos == 0) return fail(qiv_error::no_symbols);

  // With symbols at 0x400 and 10 entries of 18 bytes, the strings start at 0x400 + 180 = 0x4b4.
  const qiv_file_offset position = data.symbols_pos + raw_symbols_size(file);
  const std::optional<uint32_t> size = read_string_table_size(file, position);
  if (!size) return std::nullopt;
  // An empty table is made up without reading, since the file may end before the size field. The
  // cached bytes are thus never empty once loaded, which the test at the top relies on.
  std::optional<qiv_buffer> contents = *size == coff_string_table_header_size
                                           ? qiv_buffer::create(*size)
                                           : qiv_read_block(file, position, *size);
  if (!contents) return std::nullopt;
  util::ByteWriter{contents->bytes()}.fill(coff_string_table_header_size);
  cache(data.strings, std::move(*contents));
  return util::as_text(data.strings.bytes);
}

std::optional<std::string_view> coff_lasting_string_table(qiv_file& file) {
  std::string_view& lasting = coff_data(file).lasting_strings;
  if (!lasting.empty()) return lasting;
  std::optional<std::string_view> table = coff_read_string_table(file);
  // The table is copied whole and once; later names are views into that copy and need no
  // allocation of their own.
  if (table) table = qiv_copy_string(file, *table);
  if (table) lasting = *table;
  return table;
}

std::optional<std::string_view> coff_string_at(std::string_view table, uint32_t offset) {
  if (offset >= table.size()) return std::nullopt;
  return util::text_before_nul(util::as_bytes(table.substr(offset)));
}

std::optional<std::string_view> coff_get_symbol_name(qiv_file& file,
                                                     const coff_symbol_entry& symbol) {
  if (!is_in_string_table(symbol)) return symbol.inline_name();
  return name_in(coff_read_string_table(file), symbol);
}

std::optional<std::string_view> coff_lasting_symbol_name(qiv_file& file,
                                                         const coff_symbol_entry& symbol) {
  // A name inside the entry would go when the entry does, so it is copied.
  if (!is_in_string_table(symbol)) return coff_copy_name(file, symbol.name);
  return name_in(coff_lasting_string_table(file), symbol);
}

std::optional<std::string_view> coff_copy_name(qiv_file& file, Bytes field) {
  return qiv_copy_string(file, util::text_before_nul(field));
}

bool coff_free_symbol_cache(qiv_file& file) {
  if (!coff_has_file_data(file)) return false;
  coff_file_data& data = coff_data(file);
  // Resetting the record drops the buffer and the view together, so that the next use reads the
  // table again.
  if (!data.raw_symbols.keep) data.raw_symbols = {};
  if (!data.strings.keep) data.strings = {};
  data.symbol_chains.reset();
  return true;
}

std::optional<MutableBytes> coff_alloc_and_read(qiv_file& file, uint32_t count, uint32_t size,
                                                qiv_file_offset position) {
  // The product is formed in 64 bits, as two 32-bit factors could wrap round to a small size that
  // passes the check.
  const uint64_t total = uint64_t{count} * size;
  if (total > UINT32_MAX) return fail(qiv_error::file_too_big);
  return qiv_read_into_pool(file, position, total);
}

}  // namespace qiv
