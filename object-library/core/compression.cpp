// Compresses and expands the contents of sections.

#include "object-library/core/compression.h"

#define ZLIB_CONST
#include <zlib.h>

#include <cstring>

#include "object-library/core/elf/compression_header.h"
#include "object-library/core/target.h"
#include "object-library/io/file_io.h"
#include "utility-library/byte_reader.h"
#include "utility-library/byte_writer.h"
#include "utility-library/characters.h"
#include "utility-library/scoped_value.h"

namespace qiv {
namespace {

using util::ScopedValue;

// Moves section contents between their plain and zlib-compressed forms, with `compress_status`
// recording where a section stands. An input section is either marked by
// `qiv_init_section_decompress_status`, after which a full read inflates it, or compressed into
// memory through `qiv_compress_section_contents`, the route that output sections take too. That
// function looks for a header in the bytes it is given: with one it keeps or expands the streams,
// without one it compresses the bytes, and the section ends up holding a copy. The ELF header and
// the "ZLIB" one share the same helpers.
constexpr std::string_view zlib_magic = "ZLIB";

// No deflate stream expands by more: two bits of it stand for at most 258 bytes.
constexpr uint64_t largest_expansion = 1032;

// Of the header that the section has or, without one, of the header that the file would give it.
qiv_size header_size(const qiv_file& file, const qiv_section* section) {
  // The ELF size is 0 for the "ZLIB" form, and the maximum turns that into 12. A 64-bit ELF header
  // gives 24.
  return std::max(qiv_get_compression_header_size(file, section), qiv_zlib_header_size);
}

std::optional<qiv_compression_header> parse_header(const qiv_file& file, const qiv_section& section,
                                                   Bytes contents) {
  if (qiv_get_compression_header_size(file, &section) != 0)
    return qiv_check_compression_header(file, contents, section);
  util::ByteReader in{contents};
  const bool has_magic = util::as_text(in.bytes(zlib_magic.size())) == zlib_magic;
  const uint64_t size = in.big_endian(sizeof size);
  if (!has_magic || !in.ok()) return std::nullopt;
  return qiv_compression_header{.uncompressed_size = size};
}

// The first string of a string section may begin with the same letters, but no size is that large.
std::optional<qiv_compression_header> header_of(const qiv_file& file, const qiv_section& section,
                                                Bytes contents) {
  const std::optional<qiv_compression_header> header = parse_header(file, section, contents);
  // In such a string the top byte of the supposed size is a printable character, at least 0x20, so
  // the size would be 2^61 or more. The index is in range because a header has been parsed from
  // these bytes.
  if (header && section.name == ".debug_str" && util::as_text(contents).starts_with(zlib_magic) &&
      util::is_printable(contents[zlib_magic.size()])) {
    return std::nullopt;
  }
  return header;
}

std::optional<qiv_buffer> read_compressed_bytes(qiv_file& file, qiv_section& section) {
  if (!section.flags.has(QIV_SECTION_IN_MEMORY) &&
      !qiv_file_holds(file, section.contents_pos, section.compressed_size)) {
    return std::nullopt;
  }
  // For the length of this call the section poses as a plain one of its stored size, so that the
  // read yields the compressed bytes. The size has to be replaced before the buffer is created
  // from it.
  const ScopedValue status{section.compress_status, qiv_compress_status::none};
  const ScopedValue size{section.size, section.compressed_size};
  const ScopedValue raw_size{section.raw_size, 0};
  std::optional<qiv_buffer> stored = qiv_buffer::create(section.size);
  if (stored && !qiv_get_section_contents(file, section, *stored)) return std::nullopt;
  return stored;
}

Bytes streams_in(const qiv_file& file, const qiv_section& section, Bytes stored) {
  return util::ByteReader{stored}.at(header_size(file, &section)).rest();
}

bool expand(Bytes streams, MutableBytes output) {
  if (!decompress_contents(streams, output)) return fail(qiv_error::bad_value);
  return true;
}

// Whose sections are windows on a map of addresses, and may be far larger than the file.
bool is_sparse(const qiv_file& file) {
  return file.target->flavour == qiv_flavour::mmo || file.target->flavour == qiv_flavour::tekhex;
}

// A size from a damaged file must not drive an allocation.
bool is_plausible_size(qiv_file& file, const qiv_section& section, uint64_t size) {
  if (section.compress_status == qiv_compress_status::compressed) {
    const qiv_size stored = section.compressed_size;
    // With 100 stored bytes, 103200 is the largest size accepted. The product is computed in 64
    // bits.
    if (size > stored * largest_expansion) return fail(qiv_error::bad_value);
    return section.flags.has(QIV_SECTION_IN_MEMORY) || qiv_file_holds(file, 0, stored);
  }
  // Only a plain section whose bytes come from the file can be measured against the file's size.
  // The others pass here.
  if (section.compress_status != qiv_compress_status::none ||
      !section.flags.has(QIV_SECTION_HAS_CONTENTS) ||
      section.flags.has(QIV_SECTION_LINKER_CREATED) || is_sparse(file)) {
    return true;
  }
  const qiv_file_offset file_size = qiv_get_file_size(file);
  if (file_size == 0 || size <= file_size) return true;
  _qiv_error_handler(
      "error: %pB(%pA) section size (%#llx bytes) is larger than file size (%#llx bytes)", file,
      section, size, file_size);
  return fail(qiv_error::no_memory);
}

bool is_untouched(const qiv_section& section) {
  return section.contents.empty() && section.compress_status == qiv_compress_status::none;
}

// The copy is needed because callers pass buffers that end with their own call. The section's
// fields change only once the copy exists, so a failed allocation leaves them as they were.
bool hold_copy(qiv_file& file, qiv_section& section, Bytes contents, qiv_compress_status status) {
  const auto copy = qiv_new_array<uint8_t>(file, contents.size());
  if (!copy) return false;
  util::ByteWriter{*copy}.bytes(contents);
  section.contents = *copy;
  section.size = static_cast<qiv_size>(contents.size());
  section.compress_status = status;
  return true;
}

bool hold_compressed(qiv_file& file, qiv_section& section, Bytes streams, qiv_size expanded_size) {
  // The buffer starts with room for the header in the form that the file asks for, and the streams
  // follow it. The header is filled in last, inside the section's own copy.
  auto stored = qiv_buffer::create(header_size(file, nullptr));
  if (!stored || !stored->append(streams) ||
      !hold_copy(file, section, *stored, qiv_compress_status::in_memory))
    return false;
  // `hold_copy` has set the size to that of the stored bytes, but the header must record the
  // expanded one, which `qiv_update_compression_header` takes from the section.
  const ScopedValue size{section.size, expanded_size};
  qiv_update_compression_header(file, section.contents, section);
  return true;
}

qiv_size compress_afresh(qiv_file& file, qiv_section& section, Bytes contents) {
  const auto size = static_cast<qiv_size>(contents.size());
  // Goes in as the room available, the worst case for this input, and comes back from `compress`
  // as the length really used.
  uLongf length = compressBound(size);
  const std::optional<qiv_buffer> stored = qiv_buffer::create(length);
  if (!stored) return 0;
  if (compress(stored->data(), &length, contents.data(), size) != Z_OK) {
    qiv_set_error(qiv_error::bad_value);
    return 0;
  }
  // Compression must win by at least one byte, header included. For 1000 bytes and a 24-byte
  // header, a stream of 975 is kept, while one of 976 leaves the section plain.
  const bool held = header_size(file, nullptr) + length < size
                        ? hold_compressed(file, section, stored->bytes().first(length), size)
                        : hold_copy(file, section, contents, qiv_compress_status::none);
  return held ? size : 0;
}

qiv_size keep_or_expand(qiv_file& file, qiv_section& section, Bytes stored,
                        const qiv_compression_header& header) {
  if (header.uncompressed_size > UINT32_MAX) {
    qiv_set_error(qiv_error::wrong_format);
    return 0;
  }
  const auto size = static_cast<qiv_size>(header.uncompressed_size);
  // Taken before anything is rewritten, since the offset depends on the header that the section
  // has now, and `hold_compressed` may give it another form.
  const Bytes streams = streams_in(file, section, stored);
  // Existing streams are reused without being inflated, and only the header is replaced. With a
  // 24-byte header, 70 bytes of streams for 100 expanded bytes stay, but 80 would make 104 and are
  // expanded instead.
  if (header_size(file, nullptr) + streams.size() <= size) {
    // Has to precede `hold_compressed`: an ELF header records this alignment, and the section then
    // gets the alignment of the header itself.
    section.alignment_power = header.alignment_power;
    return hold_compressed(file, section, streams, size) ? section.size : 0;
  }

  const std::optional<qiv_buffer> expanded = qiv_buffer::create(size);
  if (!expanded || !expand(streams, *expanded) ||
      !hold_copy(file, section, *expanded, qiv_compress_status::in_memory)) {
    return 0;
  }
  section.alignment_power = header.alignment_power;
  return size;
}

}  // namespace

// `section.size` must be the expanded size at the time of the call. A file without
// `QIV_FILE_COMPRESS` ends the program, which binds the callers of `hold_compressed` as well.
void qiv_update_compression_header(qiv_file& file, MutableBytes header, qiv_section& section) {
  if (!file.flags.has(QIV_FILE_COMPRESS)) _qiv_abort();
  if (elf_update_compression_header(file, header, section)) return;
  util::ByteWriter out{header};
  out.text(zlib_magic);
  out.big_endian(sizeof(uint64_t), section.size);
  section.alignment_power = 0;
}

std::optional<qiv_compression_header> qiv_is_section_compressed_with_header(qiv_file& file,
                                                                            qiv_section& section) {
  // Without this, a section already marked as compressed would not be read as stored, and its
  // header would not be seen.
  const ScopedValue status{section.compress_status, qiv_compress_status::none};
  std::vector<uint8_t> bytes(header_size(file, &section));
  if (!qiv_get_section_contents(file, section, bytes)) return std::nullopt;
  return header_of(file, section, bytes);
}

bool qiv_is_section_compressed(qiv_file& file, qiv_section& section) {
  const auto header = qiv_is_section_compressed_with_header(file, section);
  // A header that announces no bytes counts as not compressed.
  return header && header->uncompressed_size != 0;
}

bool qiv_init_section_decompress_status(qiv_file& file, qiv_section& section) {
  std::vector<uint8_t> bytes(header_size(file, &section));
  if (section.raw_size != 0 || !is_untouched(section) ||
      !qiv_get_section_contents(file, section, bytes)) {
    return fail(qiv_error::invalid_operation);
  }
  // The test for strings in `header_of` is not needed here, because the limit of 32 bits also
  // turns away a size that begins with a printable character.
  const std::optional<qiv_compression_header> header = parse_header(file, section, bytes);
  if (!header || header->uncompressed_size > UINT32_MAX) return fail(qiv_error::wrong_format);
  // The stored size must be saved before it is overwritten. A section of 500 bytes whose header
  // says 2000 ends with a `compressed_size` of 500 and a `size` of 2000.
  section.compressed_size = section.size;
  section.size = static_cast<qiv_size>(header->uncompressed_size);
  section.alignment_power = header->alignment_power;
  section.compress_status = qiv_compress_status::compressed;
  return true;
}

bool qiv_init_section_compress_status(qiv_file& file, qiv_section& section) {
  // Empty sections are refused because a size of 0 is how `qiv_compress_section_contents` reports
  // failure.
  if (file.direction != qiv_direction::read || section.size == 0 || section.raw_size != 0 ||
      !is_untouched(section)) {
    return fail(qiv_error::invalid_operation);
  }
  // A section without contents would read as zeros, however large its header says that it is.
  if (!qiv_file_holds(file, 0, section.size)) return false;
  // The status is still `none`, so this gives the bytes as the file stores them, compressed or
  // not, which is the form that the next call expects.
  const std::optional<qiv_buffer> contents = qiv_malloc_and_get_section(file, section);
  return contents && qiv_compress_section_contents(file, section, *contents) != 0;
}

bool qiv_compress_section(qiv_file& file, qiv_section& section, Bytes contents) {
  if (file.direction != qiv_direction::write || section.size == 0 ||
      contents.size() != section.size || section.compressed_size != 0 || !is_untouched(section)) {
    return fail(qiv_error::invalid_operation);
  }
  return qiv_compress_section_contents(file, section, contents) != 0;
}

qiv_size qiv_compress_section_contents(qiv_file& file, qiv_section& section, Bytes contents) {
  // The result is the expanded size or the size of the stored form, depending on the route, so
  // callers here only compare it with 0.
  const std::optional<qiv_compression_header> header = header_of(file, section, contents);
  return header ? keep_or_expand(file, section, contents, *header)
                : compress_afresh(file, section, contents);
}

bool qiv_get_full_section_contents(qiv_file& file, qiv_section& section, MutableBytes buffer) {
  const qiv_size size = qiv_section_limit(file, section);
  if (size == 0) return true;
  if (buffer.size() < size) return fail(qiv_error::invalid_operation);
  // The streams must fill the output exactly. If 1500 bytes were expanded into a buffer of 2000,
  // the 500 left over would count as a failure.
  buffer = buffer.first(size);

  switch (section.compress_status) {
    case qiv_compress_status::none: return qiv_get_section_contents(file, section, buffer);
    case qiv_compress_status::in_memory:
      if (section.contents.size() < size) return fail(qiv_error::invalid_operation);
      // `memmove` allows the buffer to overlap the contents that the section holds.
      std::memmove(buffer.data(), section.contents.data(), size);
      return true;
    case qiv_compress_status::compressed: {
      // Nothing is kept on the section, so a second call reads and inflates again.
      const std::optional<qiv_buffer> stored = read_compressed_bytes(file, section);
      return stored && expand(streams_in(file, section, *stored), buffer);
    }
  }
  _qiv_abort();
}

std::optional<qiv_buffer> qiv_malloc_and_get_section(qiv_file& file, qiv_section& section) {
  const uint64_t size = qiv_section_limit(file, section);
  // Has to come before the allocation, whose size is taken from the file.
  if (!is_plausible_size(file, section, size)) return std::nullopt;
  std::optional<qiv_buffer> contents = qiv_buffer::create(size);
  if (!contents) {
    _qiv_error_handler("error: %pB(%pA) is too large (%#llx bytes)", file, section, size);
    return std::nullopt;
  }
  if (!qiv_get_full_section_contents(file, section, *contents)) return std::nullopt;
  return contents;
}

void qiv_cache_section_contents(qiv_section& section, MutableBytes contents) {
  // Later full reads then copy these bytes instead of inflating the stored ones. They are refused
  // if `contents` is shorter than the section's limit.
  if (section.compress_status == qiv_compress_status::compressed) {
    section.compress_status = qiv_compress_status::in_memory;
  }
  section.contents = contents;
  section.flags.set(QIV_SECTION_IN_MEMORY);
}

bool decompress_contents(Bytes streams, MutableBytes output) {
  z_stream stream{};
  stream.next_in = streams.data();
  stream.avail_in = static_cast<uInt>(streams.size());
  stream.next_out = output.data();
  stream.avail_out = static_cast<uInt>(output.size());
  bool sound = inflateInit(&stream) == Z_OK;
  // One round for each stream. Two streams of 600 and 400 bytes fill an output of 1000, as
  // `inflateReset` keeps the input and output positions. Once the output is full, bytes left in
  // the input are ignored.
  while (sound && stream.avail_in > 0 && stream.avail_out > 0) {
    sound = inflate(&stream, Z_FINISH) == Z_STREAM_END && inflateReset(&stream) == Z_OK;
  }
  // `inflateEnd` stands first so that it runs, and frees zlib's state, even when a stream was
  // damaged.
  return inflateEnd(&stream) == Z_OK && sound && stream.avail_out == 0;
}

}  // namespace qiv
