// Builds and writes the symbol table and the string table.

#include "object-library/formats/coff/symbol_writer.h"

#include "object-library/formats/coff/layout.h"
#include "object-library/formats/coff/line_numbers.h"
#include "object-library/formats/coff/private_data.h"
#include "object-library/formats/coff/sections.h"
#include "object-library/formats/coff/symbol_numbering.h"
#include "object-library/io/file_io.h"

namespace qiv {
namespace {

// Grows a table, and gives a writer of the new bytes.
std::optional<util::ByteWriter> extend(qiv_buffer& table, uint64_t count) {
  const size_t start = table.size();
  // The writer starts at the old end of the table, so what is already there is not overwritten.
  if (!table.resize(start + count)) return std::nullopt;
  return util::ByteWriter{table.bytes().subspan(start)};
}

std::optional<uint32_t> add_string(coff_symbol_output& output, std::string_view text) {
  // The offset is taken before the table grows. It counts from the start of the written table,
  // whose size field is not in this buffer: with a field of 4 bytes, "alpha" as the first string
  // gets 4 and the next string gets 10.
  const auto offset = static_cast<uint32_t>(coff_string_table_header_size + output.strings.size());
  std::optional<util::ByteWriter> out = extend(output.strings, text.size() + 1);
  if (!out) return std::nullopt;
  out->c_string(text);
  return offset;
}

// The client has made the section ".debug" just large enough for these strings.
std::optional<uint32_t> add_debug_string(qiv_file& file, coff_symbol_output& output,
                                         std::string_view text) {
  const uint32_t prefix_length = coff_backend(file).debug_string_prefix_length;
  const std::optional<qiv_buffer> record = qiv_buffer::create(prefix_length + text.size() + 1);
  if (!record) return std::nullopt;
  util::ByteWriter out{record->bytes()};
  // The length covers the text and its closing zero but not the prefix itself, so "alpha" is
  // stored with length 6.
  out.little_endian(prefix_length, text.size() + 1);
  out.c_string(text);

  qiv_section* section = qiv_get_section_by_name(file, ".debug");
  if (section == nullptr) return fail(qiv_error::no_debug_section);
  const qiv_size start = output.debug_strings_size;
  if (!qiv_set_section_contents(file, *section, out.written(), start)) return std::nullopt;
  output.debug_strings_size += static_cast<qiv_size>(out.position());
  // The symbol refers to the text, not to the prefix. With a prefix of 2 bytes, "alpha" at the
  // start gets offset 2 and fills 8 bytes, and the text of the next record gets offset 10.
  return start + prefix_length;
}

void check_debug_strings(qiv_file& file, qiv_size size) {
  // Without debug strings the file may have no ".debug" section, so this return must precede the
  // lookup. A size above 0 means that add_debug_string has found the section.
  if (size == 0) return;
  const qiv_section& section = *qiv_get_section_by_name(file, ".debug");
  // The section's size is rounded up to its alignment: 13 bytes of strings with an alignment power
  // of 2 must match a size of 16.
  qiv_assert(section.size == util::align_up(size, uint64_t{1} << section.alignment_power));
}

bool place_name(qiv_file& file, std::string_view name, coff_symbol_entry& entry,
                coff_symbol_output& output) {
  const qiv_coff_backend& backend = coff_backend(file);
  // A name of exactly the inline size still fits in the entry, unless the back end wants every
  // name in a string table.
  if (name.size() <= coff_inline_name_size && !backend.force_names_in_strings) {
    entry.set_inline_name(name);
    return true;
  }
  const std::optional<uint32_t> offset = backend.symbol_name_in_debug(entry)
                                             ? add_debug_string(file, output, name)
                                             : add_string(output, name);
  if (offset) entry.set_name_offset(*offset);
  return offset.has_value();
}

// A name that was read may have spanned several auxiliary entries; now the first has all of it.
bool place_file_name(const qiv_file& file, qiv_symbol& symbol, coff_native_entry& native,
                     coff_symbol_output& output) {
  const qiv_coff_backend& backend = coff_backend(file);
  // All the auxiliary entries are cleared, not just the first, or pieces of the old name would be
  // written after the new one. The caller has checked that there is at least one.
  for (coff_native_entry& entry : native.aux_entries()) entry.aux = {};
  coff_aux_entry& aux = native.aux_entries().front().aux;
  if (symbol.name.size() > backend.file_name_length && backend.long_file_names) {
    const std::optional<uint32_t> offset = add_string(output, symbol.name);
    if (offset) aux.set(coff_aux::name_offset, *offset);
    return offset.has_value();
  }
  // The symbol's own name is shortened too, so the client sees what was written. With a limit of
  // 14, a name of 20 characters keeps its first 14.
  symbol.name = symbol.name.substr(0, backend.file_name_length);
  util::ByteWriter{aux.bytes}.text(symbol.name);
  return true;
}

bool coff_fix_symbol_name(qiv_file& file, qiv_symbol& symbol, coff_native_entry& native,
                          coff_symbol_output& output) {
  // Only a name without any data is replaced; an empty string that points somewhere stays empty.
  if (symbol.name.data() == nullptr) symbol.name = "strange";
  coff_symbol_entry& entry = native.symbol;
  // A file symbol without an auxiliary entry has nowhere else to put the file name, so it is named
  // like any other symbol. With one, the entry itself is called ".file" and the auxiliary entry
  // holds the real name.
  if (entry.storage_class != coff_storage_class::file || entry.aux_count == 0) {
    return place_name(file, symbol.name, entry, output);
  }
  return place_name(file, ".file", entry, output) && place_file_name(file, symbol, native, output);
}

int32_t section_number_of(const qiv_file& file, const qiv_symbol& symbol) {
  // Absolute and undefined symbols are settled first, because their numbers are fixed and do not
  // come from a section of the output.
  if (qiv_is_absolute(symbol.section)) {
    return symbol.flags.has(QIV_SYMBOL_DEBUGGING) ? coff_debug_section_number
                                                  : coff_absolute_section_number;
  }
  if (qiv_is_undefined(symbol.section)) return coff_undefined_section_number;
  return coff_symbol_home_of(file, coff_output_section(*symbol.section)).section_number;
}

// Completes the entry, then encodes it. The section number and the name must be in place before
// encoding, and on success the symbol learns its index in the table.
bool coff_write_symbol(qiv_file& file, qiv_symbol& symbol, coff_native_entry& native,
                       coff_symbol_output& output) {
  const qiv_coff_backend& backend = coff_backend(file);
  coff_symbol_entry& entry = native.symbol;
  // The flag must be set before the section number is chosen: it is what gives an absolute file
  // symbol the debug number instead of the absolute one.
  if (entry.storage_class == coff_storage_class::file) symbol.flags.set(QIV_SYMBOL_DEBUGGING);
  // A symbol without a section keeps the number that is already in its entry.
  if (symbol.section != nullptr) entry.section_number = section_number_of(file, symbol);
  if (!coff_fix_symbol_name(file, symbol, native, output)) return false;

  std::optional<util::ByteWriter> out =
      extend(output.entries, backend.symbol_entry_size + entry.aux_count * backend.aux_entry_size);
  if (!out) return false;
  backend.encode_symbol(entry, *out);
  for (const coff_native_entry& aux : native.aux_entries())
    backend.encode_aux(entry, aux.aux, *out);
  // The count is of table entries, not of symbols. A symbol with two auxiliary entries at index 5
  // moves the next one to index 8.
  symbol.client_index = output.written;
  output.written += 1 + entry.aux_count;
  return true;
}

// What a reader would warn about does not matter here. The name is hidden from the classifier, for
// it may be an offset into the strings of another file.
coff_symbol_kind classify_quietly(qiv_file& file, coff_symbol_entry& entry) {
  // The name is wiped in the entry itself, not in a copy, so coff_fix_symbol_name has to set it
  // again before the entry is encoded.
  entry.name = {};
  const qiv_report_handler handler =
      qiv_set_error_handler([](std::string_view, util::FormatArguments) {});
  const coff_symbol_kind kind = coff_backend(file).classify_symbol(file, entry);
  // The handler is shared by the whole library and must be put back, or later errors would vanish.
  qiv_set_error_handler(handler);
  return kind;
}

// A client may have changed the symbol's binding without knowing of its native entry.
void match_class_to_binding(qiv_file& file, qiv_symbol_flags flags, coff_symbol_entry& entry) {
  // A back end without a classifier gives nothing to compare the flags with, so the class stays as
  // it is.
  if (coff_backend(file).classify_symbol == nullptr) return;
  const coff_symbol_kind kind = classify_quietly(file, entry);
  // Weak is tested first, so it wins for a symbol that is also global or local.
  if (flags.has(QIV_SYMBOL_WEAK)) {
    entry.storage_class = coff_weak_class(coff_data(file).is_pe);
  } else if (flags.has(QIV_SYMBOL_LOCAL) && kind != coff_symbol_kind::local) {
    entry.storage_class = coff_storage_class::static_;
  } else if (flags.has(QIV_SYMBOL_GLOBAL) &&
             (kind != coff_symbol_kind::global ||
              entry.storage_class == coff_storage_class::plain_weak_external)) {
    entry.storage_class = coff_storage_class::external;
  }
}

bool write_native_symbol(qiv_file& file, qiv_coff_symbol& symbol, coff_symbol_output& output) {
  // Nothing is added to the output for such a symbol, and coff_write_symbols recognizes it by the
  // unchanged count.
  if (coff_is_discarded_symbol(file, symbol)) {
    symbol.name = "";
    return true;
  }
  match_class_to_binding(file, symbol.flags, symbol.native_entries->symbol);
  // At this point the count is the index that the symbol is about to get. After coff_write_symbol
  // it would already be that of the next symbol.
  if (symbol.line_entries != nullptr) coff_place_function_lines(file, symbol, output.written);
  return coff_write_symbol(file, symbol, *symbol.native_entries, output);
}

// They come first, since the section headers have already counted on that.
bool add_section_names(const qiv_file& file, coff_symbol_output& output) {
  for (const qiv_section& section : file.sections()) {
    if (coff_has_long_name(file, section) && !add_string(output, section.name)) return false;
  }
  return true;
}

bool write_tables(qiv_file& file, coff_symbol_output& output) {
  // The size field is appended to the symbol entries, so it lands directly behind the last of
  // them. It counts itself, so a table without strings still records the size of the field.
  std::optional<util::ByteWriter> size = extend(output.entries, coff_string_table_header_size);
  if (!size) return false;
  size->u32(static_cast<uint32_t>(coff_string_table_header_size + output.strings.size()));
  const qiv_file_offset position = coff_data(file).symbols_pos;
  // The position is checked before anything is written. The strings go out last and without a
  // position of their own, continuing where the entries ended.
  return coff_check_position(position + output.entries.size() + output.strings.size()) &&
         qiv_write_at(file, position, output.entries.bytes()) &&
         qiv_write_all(file, output.strings.bytes());
}

}  // namespace

bool coff_write_alien_symbol(qiv_file& file, qiv_symbol& symbol, coff_symbol_output& output) {
  const std::optional<coff_symbol_entry> entry = coff_alien_symbol_entry(file, symbol);
  if (!entry) {
    symbol.name = "";
    return true;
  }
  // The entries live only for this call, and the symbol gets no native form. The second slot
  // serves an auxiliary entry, which aux_entries() expects right behind the symbol entry.
  coff_native_entry entries[2] = {coff_native_entry{*entry}, {}};
  return coff_write_symbol(file, symbol, entries[0], output);
}

std::optional<std::span<const qiv_symbol*>> coff_write_symbols(qiv_file& file) {
  coff_file_data& data = coff_data(file);
  // The result is indexed by place in the written table, so it has slots for auxiliary entries as
  // well; the loop fills only the slot of each symbol entry.
  const auto owners = qiv_new_array<const qiv_symbol*>(file, data.conversion_table_size);
  coff_symbol_output output;
  if (!owners || !add_section_names(file, output)) return std::nullopt;

  for (qiv_symbol* symbol : file.output_symbols()) {
    const uint32_t index = output.written;
    const bool written =
        coff_native_entries_of(*symbol) != nullptr
            ? write_native_symbol(file, static_cast<qiv_coff_symbol&>(*symbol), output)
            : coff_write_alien_symbol(file, *symbol, output);
    if (!written) return std::nullopt;
    // An unchanged count means that the symbol was left out and owns no slot. The assertion's
    // result also guards the store, so an index beyond the array is not written.
    if (output.written != index && qiv_assert(index < owners->size())) (*owners)[index] = symbol;
  }
  // Auxiliary entries are included in this number.
  data.raw_symbol_count = output.written;
  check_debug_strings(file, output.debug_strings_size);
  // This waits for the last symbol, because the size of the string table is final only then.
  if (!write_tables(file, output)) return std::nullopt;
  return owners;
}

}  // namespace qiv
