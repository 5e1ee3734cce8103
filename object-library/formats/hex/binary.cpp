// A raw memory image. Read, the whole file is one section, with three symbols that describe it.
// Written, each section lies at its load address less the lowest of them.

#include <algorithm>

#include "object-library/formats/hex/chunk_store.h"
#include "object-library/formats/hex/slots.h"
#include "object-library/formats/hex/targets.h"
#include "object-library/io/file_io.h"
#include "utility-library/characters.h"

namespace qiv {
namespace {

// Treats a file as bare bytes in both directions. Reading makes one .data section over the whole
// file and derives the symbols from its name and size on request. Writing has no header or closing
// step: the first call that sets contents fixes the file position of every section, and the bytes
// go straight to the output. Sections and load addresses must therefore be final before that first
// call.
constexpr uint32_t binary_symbol_count = 3;

struct binary_data : qiv_format_data {
  qiv_section* section = nullptr;
};

// Any file would do, so the format must have been asked for.
qiv_cleanup binary_object_p(qiv_file& file) {
  if (file.target_was_defaulted) return fail(qiv_error::wrong_format);
  struct stat status {};
  if (!qiv_stat(file, status)) return fail(qiv_error::system_call);
  const qiv_file_offset size = qiv_get_file_size(file);
  // Sizes are kept in 32 bits; this check is what lets the cast below keep the value.
  if (size > UINT32_MAX) return fail(qiv_error::file_too_big);

  auto* data = qiv_new<binary_data>(file);
  if (data == nullptr) return nullptr;
  data->section = qiv_make_section_with_flags(
      file, ".data",
      QIV_SECTION_ALLOC | QIV_SECTION_LOAD | QIV_SECTION_DATA | QIV_SECTION_HAS_CONTENTS);
  if (data->section == nullptr) return nullptr;
  data->section->size = static_cast<qiv_size>(size);
  file.format_data = data;
  file.symbol_count = binary_symbol_count;
  return _qiv_no_cleanup;
}

std::string_view binary_symbol_name(qiv_file& file, std::string_view suffix) {
  // For a file named "img/a-1.bin" and the suffix "end" this gives "_binary_img_a_1_bin_end":
  // whatever is not a letter or digit becomes an underscore, so the result can be used as a C
  // identifier.
  std::string name = util::format("_binary_%s_%s", file.name, suffix);
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !util::is_letter_or_digit(c); }, '_');
  return qiv_copy_string(file, name).value_or("");
}

qiv_count binary_get_symtab_upper_bound(qiv_file&) {
  // Room for four pointers, one more than there are symbols.
  return (binary_symbol_count + 1) * sizeof(qiv_symbol*);
}

qiv_count binary_canonicalize_symtab(qiv_file& file, std::span<qiv_symbol*> vector) {
  // The private data is set only by recognition, so without it there is no section to describe and
  // the table is empty.
  if (file.format_data == nullptr) return hex_copy_symtab({}, vector);
  const auto records = qiv_new_array<qiv_symbol>(file, binary_symbol_count);
  if (!records) return -1;
  const auto describe = [&](size_t index, std::string_view suffix, qiv_section* in, qiv_vma value) {
    return &((*records)[index] = {&file, binary_symbol_name(file, suffix), value, QIV_SYMBOL_GLOBAL,
                                  in});
  };
  qiv_section* section = static_cast<binary_data*>(file.format_data)->section;
  // For a file of 0x120 bytes, start is 0 and end is 0x120, both relative to .data, so they move
  // with the section. The size is also 0x120 but belongs to the absolute section, so it keeps its
  // value wherever the data is placed.
  const std::array symbols{describe(0, "start", section, 0),
                           describe(1, "end", section, section->size),
                           describe(2, "size", &qiv_absolute_section, section->size)};
  return hex_copy_symtab(symbols, vector);
}

bool binary_get_section_contents(qiv_file& file, qiv_section& section, MutableBytes buffer,
                                 qiv_file_offset offset) {
  return qiv_read_at(file, section.contents_pos + offset, buffer);
}

bool is_written(const qiv_section& section) {
  return is_loadable(section) && !section.flags.has(QIV_SECTION_NEVER_LOAD);
}

void place_sections(qiv_file& file) {
  std::optional<qiv_vma> lowest;
  for (const qiv_section& section : file.sections()) {
    // Sections that are empty or have no contents do not count, or one at a low address would put
    // a gap at the front of the file.
    if (is_written(section) && section.flags.has(QIV_SECTION_HAS_CONTENTS) && section.size != 0) {
      lowest = std::min(section.lma, lowest.value_or(section.lma));
    }
  }
  for (qiv_section& section : file.sections()) {
    // With contents at 0x8000 and 0x8100 the positions are 0 and 0x100. Sections that are not
    // written get a position too, but binary_set_section_contents returns before using it.
    section.contents_pos = section.lma - lowest.value_or(0);
  }
}

bool binary_set_section_contents(qiv_file& file, qiv_section& section, Bytes bytes,
                                 qiv_file_offset offset) {
  // Even a call without bytes makes the output count as begun, so it must fix the places too.
  if (!std::exchange(file.output_started, true)) place_sections(file);
  // A section outside the image is skipped and reported as a success.
  return !is_written(section) || _qiv_generic_set_section_contents(file, section, bytes, offset);
}

constexpr qiv_target make_binary_target() {
  qiv_target target = with_plain_symbols({
      .name = "binary",
      .object_flags = QIV_FILE_EXECUTABLE,
      .section_flags = QIV_SECTION_ALLOC | QIV_SECTION_LOAD | QIV_SECTION_READONLY |
                       QIV_SECTION_CODE | QIV_SECTION_DATA | QIV_SECTION_ROM |
                       QIV_SECTION_HAS_CONTENTS,
      .match_priority = UINT8_MAX,
      ._get_section_contents = binary_get_section_contents,
      ._canonicalize_symtab = binary_canonicalize_symtab,
      ._set_section_contents = binary_set_section_contents,
  });
  target._check_format.object = binary_object_p;
  target._set_format.object = _qiv_stub_true;
  // Nothing is left to do at the end, since the contents were written as they were set.
  target._write_contents.object = _qiv_stub_true;
  target._get_symtab_upper_bound = binary_get_symtab_upper_bound;
  return with_unknown_byte_order(with_no_archives(with_generic_linker(target)));
}

}  // namespace

constinit const qiv_target binary_target = make_binary_target();

}  // namespace qiv
