// The header is three fields as wide as an address: the method, the expanded size and the expanded
// alignment. The method fills only the first four bytes of its field.

#include "object-library/core/elf/compression_header.h"

#include <bit>

#include "object-library/core/elf/program_properties.h"

namespace qiv {
namespace {

// Reads and writes ELF's compression header, and adapts section contents when a 32-bit file is
// copied to a 64-bit one or the reverse. The per-section mark `is_compressed` decides whether a
// header is expected, and `elf_update_compression_header` sets it along with the bytes. The two
// conversion functions make the same choices in the same order, so that the size given by one fits
// the contents made by the other.
constexpr uint32_t zlib_method = 1;
constexpr size_t method_size = 4;

// 12 bytes in a 32-bit file and 24 in a 64-bit one.
qiv_size header_size(const qiv_file& file) { return 3 * elf_address_size(file); }

void write_header(const qiv_file& file, MutableBytes bytes, qiv_compression_header header) {
  const uint32_t width = elf_address_size(file);
  util::ByteWriter out{bytes};
  elf_write_number(file, out, method_size, zlib_method);
  // Pads the method to a full field: four bytes in a 64-bit file, none in a 32-bit one.
  out.fill(width - method_size);
  elf_write_number(file, out, width, header.uncompressed_size);
  // The file stores the alignment in bytes, the section as a power of two: 4 becomes 16.
  elf_write_number(file, out, width, uint64_t{1} << header.alignment_power);
}

bool changes_class(const qiv_file& input, const qiv_file& output) {
  return is_elf(input) && is_elf(output) && elf_address_size(input) != elf_address_size(output);
}

// When the input is being decompressed, its contents arrive without a header, so there is none to
// convert.
bool keeps_header(const qiv_file& input, const qiv_section& section) {
  return !input.flags.has(QIV_FILE_DECOMPRESS) &&
         qiv_get_compression_header_size(input, &section) != 0;
}

}  // namespace

qiv_size qiv_get_compression_header_size(const qiv_file& file, const qiv_section* section) {
  if (!is_elf(file)) return 0;
  const bool has_header = section != nullptr ? elf_section_data_of(*section).is_compressed
                                             : file.flags.has(QIV_FILE_COMPRESS_GABI);
  return has_header ? header_size(file) : 0;
}

std::optional<qiv_compression_header> qiv_check_compression_header(const qiv_file& file,
                                                                   Bytes header,
                                                                   const qiv_section& section) {
  if (qiv_get_compression_header_size(file, &section) == 0) return std::nullopt;
  const uint32_t width = elf_address_size(file);
  util::ByteReader in{header};
  const uint64_t method = elf_read_number(file, in, method_size);
  in.skip(width - method_size);
  const uint64_t size = elf_read_number(file, in, width);
  const uint64_t alignment = elf_read_number(file, in, width);
  // An alignment with more than one bit set, such as 48, is no power of two and is refused. 0 is
  // accepted and means a power of 0, while 16 gives 4.
  if (!in.ok() || method != zlib_method || std::popcount(alignment) > 1) return std::nullopt;
  return qiv_compression_header{
      size, alignment == 0 ? 0 : static_cast<uint32_t>(std::countr_zero(alignment))};
}

bool elf_update_compression_header(const qiv_file& file, MutableBytes header,
                                   qiv_section& section) {
  if (!is_elf(file)) return false;
  const bool wanted = file.flags.has(QIV_FILE_COMPRESS_GABI);
  // Set in both cases, because later header sizes for this section are derived from it.
  elf_section_data_of(section).is_compressed = wanted;
  if (wanted) {
    write_header(file, header, {section.size, section.alignment_power});
    // Only after the header has recorded the alignment of the expanded contents may the section
    // take that of the header: 3 for 64-bit files, 2 for 32-bit ones.
    section.alignment_power = qiv_log2(elf_address_size(file));
  }
  return wanted;
}

qiv_size qiv_convert_section_size(const qiv_file& input, const qiv_section& section,
                                  const qiv_file& output, qiv_size size) {
  if (!changes_class(input, output)) return size;
  if (section.name == elf_property_section_name)
    return _qiv_elf_convert_zem_property_size(input, output);
  // From 32 to 64 bits, 1000 bytes become 1000 - 12 + 24 = 1012.
  return keeps_header(input, section) ? size - header_size(input) + header_size(output) : size;
}

bool qiv_convert_section_contents(const qiv_file& input, const qiv_section& section,
                                  const qiv_file& output, qiv_buffer& contents) {
  if (!changes_class(input, output)) return true;
  if (section.name == elf_property_section_name) {
    return _qiv_elf_convert_zem_properties(input, section, output, contents);
  }
  if (!keeps_header(input, section)) return true;

  const auto header = qiv_check_compression_header(input, contents, section);
  if (!header) return fail(qiv_error::wrong_format);
  // The header changes its length, so the contents are rebuilt: room for the new header, then the
  // streams unchanged. `contents` is replaced only at the end and survives a failure.
  auto converted = qiv_buffer::create(header_size(output));
  if (!converted || !converted->append(contents.bytes().subspan(header_size(input)))) return false;
  write_header(output, *converted, *header);
  contents = std::move(*converted);
  return true;
}

}  // namespace qiv
