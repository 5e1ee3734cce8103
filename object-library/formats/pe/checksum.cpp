// Reads the image back in blocks. Carries may be added back at any time, so it is done at the end.

#include "object-library/formats/pe/checksum.h"

#include <algorithm>

#include "object-library/formats/coff/records.h"
#include "object-library/io/file_io.h"
#include "utility-library/byte_reader.h"
#include "utility-library/byte_writer.h"

namespace qiv {
namespace {

constexpr qiv_file_offset checksum_position = pe_signature_position + 88;
constexpr uint64_t block_size = 16384;

bool write_field(qiv_file& file, uint32_t value) {
  std::array<uint8_t, sizeof value> field;
  util::ByteWriter{field}.u32(value);
  return qiv_write_at(file, checksum_position, field);
}

std::optional<uint32_t> compute_checksum(qiv_file& file) {
  const qiv_file_offset length = qiv_get_size(file);
  std::array<uint8_t, block_size> buffer;
  uint64_t sum = 0;
  for (qiv_file_offset position = 0; position < length; position += block_size) {
    const MutableBytes block = MutableBytes{buffer}.first(std::min(block_size, length - position));
    if (!qiv_read_at(file, position, block)) return std::nullopt;
    for (util::ByteReader in{block}; !in.at_end();) sum += in.remaining() > 1 ? in.u16() : in.u8();
  }
  while (sum > UINT16_MAX) sum = (sum & UINT16_MAX) + (sum >> 16);
  return static_cast<uint32_t>(sum + length);
}

}  // namespace

bool pe_write_checksum(qiv_file& file) {
  const bool is_cleared = write_field(file, 0) && qiv_flush(file);
  const std::optional<uint32_t> checksum = is_cleared ? compute_checksum(file) : std::nullopt;
  if (!checksum || !write_field(file, *checksum)) return fail(qiv_error::system_call);
  return true;
}

}  // namespace qiv
