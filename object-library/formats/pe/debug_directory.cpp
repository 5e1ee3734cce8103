// Debug-directory entries and CodeView records, to and from their bytes.

#include "object-library/formats/pe/debug_directory.h"

#include <algorithm>

#include "object-library/io/file_io.h"

namespace qiv {
namespace {

// The sizes of the records without the name that ends them.
constexpr qiv_size pdb20_header_size = 16;
constexpr qiv_size pdb70_header_size = 24;
constexpr qiv_size longest_record_read = 256;

constexpr size_t pdb20_signature_size = 4;

// A GUID is three numbers and eight bytes. The file has the numbers in little-endian order.
void copy_guid_swapping_order(util::ByteReader& in, util::ByteWriter& out) {
  for (const size_t size : {4U, 2U, 2U}) out.big_endian(size, in.little_endian(size));
  out.u64(in.u64());
}

}  // namespace

pe_debug_directory_entry pe_decode_debug_directory_entry(util::ByteReader& in) {
  return {
      .characteristics = in.u32(),
      .time_stamp = in.u32(),
      .major_version = in.u16(),
      .minor_version = in.u16(),
      .type = in.u32(),
      .data_size = in.u32(),
      .data_address = in.u32(),
      .data_pos = in.u32(),
  };
}

void pe_encode_debug_directory_entry(const pe_debug_directory_entry& entry, util::ByteWriter& out) {
  out.u32(entry.characteristics);
  out.u32(entry.time_stamp);
  out.u16(entry.major_version);
  out.u16(entry.minor_version);
  out.u32(entry.type);
  out.u32(entry.data_size);
  out.u32(entry.data_address);
  out.u32(entry.data_pos);
}

std::vector<pe_debug_directory_entry> pe_decode_debug_directory(Bytes contents, qiv_size offset,
                                                                qiv_size size) {
  std::vector<pe_debug_directory_entry> entries;
  util::ByteReader in = util::ByteReader{contents}.at(offset).take(size);
  while (in.remaining() >= pe_debug_directory_entry_size) {
    entries.push_back(pe_decode_debug_directory_entry(in));
  }
  return entries;
}

std::optional<pe_codeview_record> pe_read_codeview_record(qiv_file& file, qiv_size length) {
  std::array<uint8_t, longest_record_read> stored{};
  if (!qiv_read_exactly(file, MutableBytes{stored}.first(std::min(length, longest_record_read)))) {
    return std::nullopt;
  }
  util::ByteReader in{stored};
  pe_codeview_record record{.codeview_signature = in.u32()};
  util::ByteWriter signature{record.signature};
  if (record.codeview_signature == pe_codeview_pdb70 && length > pdb70_header_size) {
    copy_guid_swapping_order(in, signature);
  } else if (record.codeview_signature == pe_codeview_pdb20) {
    in.skip(sizeof(uint32_t));  // an offset, which is always 0
    signature.bytes(in.bytes(pdb20_signature_size));
  } else {
    return std::nullopt;
  }
  record.signature_length = static_cast<uint32_t>(signature.position());
  record.age = in.u32();
  return record;
}

std::optional<pe_codeview_record> pe_read_codeview_at(qiv_file& file, qiv_file_offset position,
                                                      qiv_size length) {
  if (!qiv_seek(file, static_cast<int64_t>(position)) || length <= pdb20_header_size) {
    return std::nullopt;
  }
  return pe_read_codeview_record(file, length);
}

qiv_size pe_write_codeview_record(qiv_file& file, qiv_file_offset position,
                                  const pe_codeview_record& record) {
  std::array<uint8_t, pdb70_header_size + 1> stored{};
  util::ByteWriter out{stored};
  util::ByteReader guid{record.signature};
  out.u32(pe_codeview_pdb70);
  copy_guid_swapping_order(guid, out);
  out.u32(record.age);
  return qiv_write_at(file, position, stored) ? static_cast<qiv_size>(stored.size()) : 0;
}

}  // namespace qiv
