// The bytes of every record of a COFF file. Big objects have a file header and symbol entries of
// their own, and images a file header; all other records are shared.

#pragma once

#include "object-library/formats/coff/records.h"
#include "utility-library/byte_reader.h"
#include "utility-library/byte_writer.h"

namespace qiv {

inline constexpr uint32_t coff_file_header_size = 20;
inline constexpr uint32_t coff_bigobj_file_header_size = 56;
inline constexpr uint32_t pei_file_header_size = 152;
inline constexpr uint32_t coff_section_header_size = 40;
inline constexpr uint32_t coff_symbol_entry_size = 18;
inline constexpr uint32_t coff_bigobj_symbol_entry_size = 20;
inline constexpr uint32_t coff_reloc_entry_size = 10;
inline constexpr uint32_t coff_line_entry_size = 6;

coff_file_header coff_decode_file_header(util::ByteReader& in);
void pe_encode_file_header(const qiv_file& file, const coff_file_header& header,
                           util::ByteWriter& out);

// A header that is not a big object's gets an optional-header size that no format accepts.
coff_file_header coff_bigobj_decode_file_header(util::ByteReader& in);
void coff_bigobj_encode_file_header(const qiv_file& file, const coff_file_header& header,
                                    util::ByteWriter& out);

// A DOS header, the file's DOS stub, the PE signature and the file header. The decoder starts at
// the signature.
coff_file_header pei_decode_file_header(util::ByteReader& in);
void pei_encode_file_header(const qiv_file& file, const coff_file_header& header,
                            util::ByteWriter& out);

coff_section_header coff_decode_section_header(const qiv_file& file, util::ByteReader& in);

// Fails, with the record written all the same, when the line count does not fit.
bool pe_encode_section_header(const qiv_file& file, const coff_section_header& header,
                              util::ByteWriter& out);

coff_reloc_entry coff_decode_reloc(util::ByteReader& in);
void coff_encode_reloc(const coff_reloc_entry& reloc, util::ByteWriter& out);

coff_line_number coff_decode_line_number(util::ByteReader& in);
void coff_encode_line_number(const coff_line_number& line, util::ByteWriter& out);

// A section symbol comes back as a static one. If it names a section that has no header, the file
// gains an empty section of that name.
coff_symbol_entry pe_decode_symbol(qiv_file& file, util::ByteReader& in);
void pe_encode_symbol(const coff_symbol_entry& symbol, util::ByteWriter& out);
coff_aux_entry pe_decode_aux(const coff_symbol_entry& owner, util::ByteReader& in);
void pe_encode_aux(const coff_symbol_entry& owner, const coff_aux_entry& aux,
                   util::ByteWriter& out);

coff_symbol_entry coff_bigobj_decode_symbol(qiv_file& file, util::ByteReader& in);
void coff_bigobj_encode_symbol(const coff_symbol_entry& symbol, util::ByteWriter& out);
coff_aux_entry coff_bigobj_decode_aux(const coff_symbol_entry& owner, util::ByteReader& in);
void coff_bigobj_encode_aux(const coff_symbol_entry& owner, const coff_aux_entry& aux,
                            util::ByteWriter& out);

}  // namespace qiv
