// The debug directory of an image: an array of entries, each of which says where a block of
// debugging data lies. The block of a CodeView entry identifies the image's program database.

#pragma once

#include <array>
#include <optional>
#include <vector>

#include "object-library/core/types.h"
#include "utility-library/byte_reader.h"
#include "utility-library/byte_writer.h"

namespace qiv {

inline constexpr uint32_t pe_debug_directory_entry_size = 28;

inline constexpr uint32_t pe_debug_type_codeview = 2;
inline constexpr uint32_t pe_debug_type_reproducible = 16;  // the time stamps are hashes

struct pe_debug_directory_entry {
  uint32_t characteristics = 0;
  uint32_t time_stamp = 0;
  uint16_t major_version = 0;
  uint16_t minor_version = 0;
  uint32_t type = 0;
  qiv_size data_size = 0;
  qiv_vma data_address = 0;  // relative to the image base
  uint32_t data_pos = 0;
};

pe_debug_directory_entry pe_decode_debug_directory_entry(util::ByteReader& in);
void pe_encode_debug_directory_entry(const pe_debug_directory_entry& entry, util::ByteWriter& out);

// The whole entries among the `size` bytes at `offset` in a section's contents.
std::vector<pe_debug_directory_entry> pe_decode_debug_directory(Bytes contents, qiv_size offset,
                                                                qiv_size size);

inline constexpr uint32_t pe_codeview_pdb70 = 0x53445352;  // "RSDS"
inline constexpr uint32_t pe_codeview_pdb20 = 0x3031424e;  // "NB10"

struct pe_codeview_record {
  uint32_t codeview_signature = pe_codeview_pdb70;
  std::array<uint8_t, 16> signature{};  // a GUID in the order that it is printed in
  uint32_t signature_length = 0;
  uint32_t age = 0;

  Bytes signature_bytes() const { return Bytes{signature}.first(signature_length); }
};

// The first reads at the file's position.
std::optional<pe_codeview_record> pe_read_codeview_record(qiv_file& file, qiv_size length);
std::optional<pe_codeview_record> pe_read_codeview_at(qiv_file& file, qiv_file_offset position,
                                                      qiv_size length);

// Writes the newer form, with an empty name for the database. Returns its size, or 0.
qiv_size pe_write_codeview_record(qiv_file& file, qiv_file_offset position,
                                  const pe_codeview_record& record);

}  // namespace qiv
