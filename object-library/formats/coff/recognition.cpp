// From the headers of a COFF file to its private data and its sections.

#include "object-library/formats/coff/recognition.h"

#include <algorithm>
#include <charconv>
#include <tuple>

#include "object-library/core/compression.h"
#include "object-library/formats/coff/raw_tables.h"
#include "object-library/formats/coff/section_flags.h"
#include "object-library/formats/coff/sections.h"
#include "object-library/io/file_io.h"
#include "utility-library/strings.h"

namespace qiv {
namespace {

// Beside the machine number of PE, those that other systems gave the same processor.
constexpr uint16_t i386_machines[] = {
    coff_machine_i386, 0x0154, 0x0175, 0x010d, 0x4708, 0xac88, 0x7a35, 0x18df};

// Some processor that the library has no record for.
constexpr qiv_architecture obscure_architecture{1};

qiv_file_flags file_flags_of(const coff_file_header& header) {
  qiv_file_flags flags;
  // The header states what was stripped, so these bits are inverted. The debug flag is missing
  // here because `pe_make_object_from_headers` sets it.
  flags.set(QIV_FILE_HAS_RELOCS, !header.flags.has(IMAGE_FILE_RELOCS_STRIPPED));
  flags.set(QIV_FILE_EXECUTABLE | QIV_FILE_DEMAND_PAGED,
            header.flags.has(IMAGE_FILE_EXECUTABLE_IMAGE));
  flags.set(QIV_FILE_HAS_LINE_NUMBERS, !header.flags.has(IMAGE_FILE_LINE_NUMS_STRIPPED));
  flags.set(QIV_FILE_HAS_LOCAL_SYMBOLS, !header.flags.has(IMAGE_FILE_LOCAL_SYMS_STRIPPED));
  flags.set(QIV_FILE_HAS_SYMBOLS, header.symbol_count != 0);
  return flags;
}

std::optional<uint32_t> parse_decimal(std::string_view digits) {
  uint32_t number = 0;
  const auto parsed = std::from_chars(digits.begin(), digits.end(), number);
  // The digits must fill the whole text: an empty text, "12a" and a number beyond 32 bits give
  // nothing.
  if (parsed.ec != std::errc{} || parsed.ptr != digits.end()) return std::nullopt;
  return number;
}

// A file with a long name shows that its format has them, also for what is written later.
std::optional<std::string_view> section_name(qiv_file& file, const coff_name_field& field) {
  const qiv_coff_backend& backend = coff_backend(file);
  const std::string_view name = util::text_before_nul(field);
  // A name such as "/4" stands for the string at offset 4 of the string table. If the backend
  // refuses long names, the field is taken literally, slash included, and so is a slash without a
  // plain number behind it.
  if (!name.starts_with('/') || !backend.set_long_section_names(file, true)) {
    return coff_copy_name(file, field);
  }
  const std::optional<uint32_t> offset = parse_decimal(name.substr(1));
  if (!offset) return coff_copy_name(file, field);
  // The section keeps this name after the cached tables are freed, so it has to come from the
  // lasting copy.
  const std::optional<std::string_view> strings = coff_lasting_string_table(file);
  if (!strings) return std::nullopt;
  // At least three bytes must remain from the offset on: in a table of 20 bytes, 17 is the last
  // one accepted.
  if (*offset + 2 >= strings->size()) return fail(qiv_error::bad_value);
  return coff_string_at(*strings, *offset);
}

bool read_reloc_count(qiv_section& section, const coff_section_header& header) {
  qiv_file& file = *section.owner;
  section.relocs_pos = header.relocs_pos;
  section.reloc_count = header.reloc_count;
  if (!header.characteristics.has(IMAGE_SCN_LNK_NRELOC_OVFL)) {
    // The largest 16-bit count without the overflow flag is suspicious but possible, so it is
    // reported and used as it stands.
    if (header.reloc_count == coff_reloc_count_overflow) {
      _qiv_error_handler("%pB: warning: claims to have 0xffff relocs, without overflow", file);
    }
    return true;
  }

  // The header's count is too narrow here, so the address field of the first entry holds the real
  // one, which includes that entry. For 70000 relocations it holds 70001; the count becomes 70000
  // and the position moves on by one entry.
  const uint64_t entry_size = coff_backend(file).reloc_entry_size;
  const std::optional<qiv_buffer> first = qiv_read_block(file, header.relocs_pos, entry_size);
  if (!first) return false;
  util::ByteReader in{*first};
  const uint32_t entries = coff_backend(file).decode_reloc(in).address;
  // Without this, the subtraction below would wrap a count of 0 to the largest 32-bit number.
  if (entries == 0) return fail(qiv_error::file_truncated);
  section.relocs_pos += entry_size;
  section.reloc_count = entries - 1;
  return qiv_file_holds(file, header.relocs_pos, entries * entry_size);
}

qiv_section* make_section(qiv_file& file, const coff_section_header& header, int32_t number) {
  const std::optional<std::string_view> name = section_name(file, header.name);
  qiv_section* section = name ? qiv_make_section_anyway(file, *name) : nullptr;
  if (section == nullptr) return nullptr;
  section->vma = header.address;
  // The same header field is a physical address in plain COFF and a virtual size in PE.
  section->lma = header.virtual_size;
  section->size = header.size;
  section->contents_pos = header.contents_pos;
  section->lines_pos = header.lines_pos;
  section->line_count = header.line_count;
  // `make_sections` finds the section again by this number in its second pass.
  coff_number_section(*section, number);
  const bool complete = read_reloc_count(*section, header) &&
                        coff_backend(file).set_section_alignment(*section, header);
  // On failure the section stays in the file's list; `coff_build_object_from_headers` clears that
  // list.
  return complete ? section : nullptr;
}

bool rename_section(qiv_section& section, std::string_view prefix, size_t dropped) {
  // ".zdebug_info" with prefix "." and 2 dropped becomes ".debug_info"; ".debug_info" with prefix
  // ".z" and 1 dropped becomes ".zdebug_info".
  const auto name =
      qiv_copy_string(*section.owner, util::string_concat({prefix, section.name.substr(dropped)}));
  if (name) qiv_rename_section(section, *name);
  return name.has_value();
}

// Expands or compresses a DWARF section, as the client has asked. Its name follows.
bool convert_debug_section(qiv_file& file, qiv_section& section) {
  const std::string_view name = section.name;
  const bool has_z = name.starts_with(".z");
  const size_t underscore = std::string_view{has_z ? ".zdebug" : ".debug"}.size();
  // The underscore is expected at index 6, or 7 after ".z", with at least one character behind it.
  // The length is tested first, so that the index is valid. Other names are left alone, which
  // counts as success.
  if (!(has_z || name.starts_with(".d")) || name.size() <= underscore + 1 ||
      name[underscore] != '_') {
    return true;
  }

  if (qiv_is_section_compressed(file, section)) {
    if (!file.flags.has(QIV_FILE_DECOMPRESS)) return true;
    if (qiv_init_section_decompress_status(file, section)) {
      return !has_z || rename_section(section, ".", 2);
    }
    _qiv_error_handler("%pB: unable to initialize decompress status for section %s", file, name);
    return false;
  }
  if (!file.flags.has(QIV_FILE_COMPRESS) || section.size == 0) return true;
  if (qiv_init_section_compress_status(file, section)) {
    // The name gains its "z" only if the section really gets compressed; a status of none leaves
    // both as they were.
    return has_z || section.compress_status == qiv_compress_status::none ||
           rename_section(section, ".z", 1);
  }
  _qiv_error_handler("%pB: unable to initialize compress status for section %s", file, name);
  return false;
}

bool give_flags(qiv_section& section, const coff_section_header& header) {
  qiv_file& file = *section.owner;
  const auto decoded = coff_backend(file).section_flags_from_header(section, header);
  if (!decoded) return false;
  section.flags = decoded->flags;
  if (section.flags.has(QIV_SECTION_COFF_SHARED_LIBRARY)) section.line_count = 0;
  if (header.reloc_count != 0) section.flags.set(QIV_SECTION_RELOC);
  if (header.contents_pos != 0) section.flags.set(QIV_SECTION_HAS_CONTENTS);
  // The flags are recorded when those from the header are complete, so that a later change by the
  // client stands out. The conversion below comes after this.
  pe_record_read_flags(section);

  if (section.flags.has(QIV_SECTION_DEBUGGING) &&
      file.flags.has(QIV_FILE_COMPRESS | QIV_FILE_DECOMPRESS) &&
      !convert_debug_section(file, section)) {
    return false;
  }
  // Flags that were not understood fail the file only here, after the section has received those
  // that were.
  if (!decoded->understood) return fail(qiv_error::bad_value);
  return true;
}

// The flags of a COMDAT section come from the symbols, and decoding those may add sections. So
// every header gets its section and its number first.
bool make_sections(qiv_file& file, const coff_file_header& file_header) {
  const qiv_coff_backend& backend = coff_backend(file);
  // The table is read from the current file position, so whoever calls must leave that just behind
  // the optional header, or behind the file header if there is none.
  const std::optional<qiv_buffer> table = qiv_read_block(
      file, qiv_tell(file), uint64_t{file_header.section_count} * backend.section_header_size);
  if (!table || !backend.set_arch_from_header(file, file_header)) return false;

  int32_t number = 0;
  for (util::ByteReader in{*table}; !in.at_end();) {
    // Section numbers start at 1, as symbols count them.
    if (make_section(file, backend.decode_section_header(file, in), ++number) == nullptr) {
      return false;
    }
  }
  number = 0;
  for (util::ByteReader in{*table}; !in.at_end();) {
    // The section is looked up by number and not by its place in the list, since sections added in
    // this pass have no header in the table.
    qiv_section& section = coff_section_from_target_index(file, ++number);
    if (!give_flags(section, backend.decode_section_header(file, in))) return false;
  }
  return true;
}

}  // namespace

qiv_cleanup coff_recognize_object(qiv_file& file) {
  const qiv_coff_backend& backend = coff_backend(file);
  const std::optional<qiv_buffer> stored = qiv_read_block(file, 0, backend.file_header_size);
  if (!stored) {
    // A file too short for the header is simply of another format. A system error is kept, since
    // it says nothing about the format.
    return qiv_get_error() == qiv_error::system_call ? Failure{} : fail(qiv_error::wrong_format);
  }
  util::ByteReader in{*stored};
  const coff_file_header header = backend.decode_file_header(in);
  if (!backend.check_machine(header) ||
      header.optional_header_size > backend.optional_header_size) {
    return fail(qiv_error::wrong_format);
  }
  if (header.optional_header_size == 0)
    return coff_build_object_from_headers(file, header, nullptr);

  const auto optional = qiv_read_block(file, stored->size(), header.optional_header_size);
  if (!optional) return nullptr;
  const coff_optional_header optional_header = backend.decode_optional_header(file, *optional);
  return coff_build_object_from_headers(file, header, &optional_header);
}

qiv_cleanup coff_build_object_from_headers(qiv_file& file, const coff_file_header& header,
                                           const coff_optional_header* optional_header) {
  // This byte marks a place in the pool: on failure, what was allocated from here on is given back
  // by releasing it.
  void* const pool_mark = qiv_alloc(file, 1);
  if (pool_mark == nullptr) return nullptr;
  // A failed attempt must leave the file as it was, so that another format can be tried on it.
  const auto before =
      std::tuple{file.flags, file.symbol_count, file.start_address, file.format_data};

  file.flags.set(file_flags_of(header));
  file.symbol_count = header.symbol_count;
  file.start_address = optional_header != nullptr ? optional_header->entry : 0;
  // The private data must exist before the sections are made, because reading long names and
  // symbols goes through it.
  if (coff_backend(file).make_file_data(file, header, optional_header) != nullptr &&
      make_sections(file, header)) {
    // The section names do not depend on the cache, so it can go now and is read again on demand.
    coff_free_symbol_cache(file);
    return _qiv_no_cleanup;
  }

  // The list is cleared before the memory goes back, so that it does not refer to released
  // sections.
  qiv_section_list_clear(file);
  qiv_release(file, pool_mark);
  std::tie(file.flags, file.symbol_count, file.start_address, file.format_data) = before;
  return nullptr;
}

bool coff_i386_check_machine(const coff_file_header& header) {
  return std::count(std::begin(i386_machines), std::end(i386_machines), header.machine) != 0;
}

bool coff_set_arch_from_header(qiv_file& file, const coff_file_header& header) {
  // A machine outside the list still gets an architecture, so this function never fails.
  qiv_default_set_arch_mach(
      file, coff_i386_check_machine(header) ? qiv_architecture::i386 : obscure_architecture, 0);
  return true;
}

}  // namespace qiv
