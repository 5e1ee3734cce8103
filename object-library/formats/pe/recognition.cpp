// Finds the COFF headers behind the DOS header. From there on an image is read like an object.

#include "object-library/formats/pe/recognition.h"

#include "object-library/formats/coff/recognition.h"
#include "object-library/formats/coff/record_coding.h"
#include "object-library/formats/pe/addresses.h"
#include "object-library/formats/pe/debug_directory.h"
#include "object-library/formats/pe/import_member.h"
#include "object-library/io/file_io.h"

namespace qiv {
namespace {

// A file that is too short for a header is some other kind of file.
bool read_header(qiv_file& file, qiv_file_offset position, MutableBytes buffer) {
  if (qiv_read_at(file, position, buffer)) return true;
  return qiv_get_error() == qiv_error::system_call ? Failure{} : fail(qiv_error::wrong_format);
}

// Leaves the file at the optional header.
std::optional<coff_file_header> read_file_header(qiv_file& file) {
  std::array<uint8_t, pe_dos_header_size + sizeof(pe_dos_stub)> dos_part;
  if (!read_header(file, 0, dos_part)) return std::nullopt;
  util::ByteReader dos{dos_part};
  if (dos.u16() != pe_dos_signature) return fail(qiv_error::wrong_format);
  dos.seek(pe_signature_position_field);

  std::array<uint8_t, sizeof pe_signature + coff_file_header_size> stored;
  if (!read_header(file, dos.u32(), stored)) return std::nullopt;
  const qiv_coff_backend& backend = coff_backend(file);
  util::ByteReader in{stored};
  coff_file_header header = backend.decode_file_header(in);
  if (in.at(0).u32() != pe_signature || !backend.check_machine(header) ||
      header.optional_header_size > backend.optional_header_size) {
    return fail(qiv_error::wrong_format);
  }
  util::ByteWriter{header.dos_stub}.bytes(dos.rest());
  return header;
}

std::optional<coff_optional_header> read_optional_header(qiv_file& file, qiv_size size) {
  const std::optional<qiv_buffer> stored = qiv_read_block(file, qiv_tell(file), size);
  if (!stored) return std::nullopt;
  qiv_set_error(qiv_error::no_error);
  const coff_optional_header header = coff_backend(file).decode_optional_header(file, *stored);
  if (qiv_get_error() != qiv_error::no_error) return std::nullopt;
  return header;
}

std::optional<pe_codeview_record> find_codeview_record(qiv_file& file) {
  const pe_located_directory directory = pe_locate_directory(file, pe_debug_directory);
  if (directory.size == 0 || !directory.has_contents()) return std::nullopt;
  if (!directory.fits_section()) {
    _qiv_error_handler("%pB: error: debug data ends beyond end of debug directory", file);
    return std::nullopt;
  }
  const std::optional<qiv_buffer> contents = qiv_malloc_and_get_section(file, *directory.section);
  if (!contents) return std::nullopt;
  for (const auto& entry :
       pe_decode_debug_directory(*contents, directory.offset(), directory.size)) {
    if (entry.type == pe_debug_type_codeview) {
      return pe_read_codeview_at(file, entry.data_pos, entry.data_size);
    }
  }
  return std::nullopt;
}

// An image can do without one, so no failure here is the recognition's.
void read_build_id(qiv_file& file) {
  const std::optional<pe_codeview_record> record = find_codeview_record(file);
  const auto* kept = record ? qiv_new<pe_codeview_record>(file, *record) : nullptr;
  if (kept != nullptr) file.build_id = qiv_new<qiv_build_id>(file, kept->signature_bytes());
}

}  // namespace

qiv_cleanup pe_recognize_object(qiv_file& file) {
  std::array<uint8_t, pe_import_member_signature.size()> start;
  if (!read_header(file, 0, start)) return nullptr;
  if (start == pe_import_member_signature) return pe_recognize_import_member(file);

  const std::optional<coff_file_header> header = read_file_header(file);
  if (!header) return nullptr;
  std::optional<coff_optional_header> optional;
  if (header->optional_header_size != 0) {
    optional = read_optional_header(file, header->optional_header_size);
    if (!optional) return nullptr;
  }
  const qiv_cleanup cleanup =
      coff_build_object_from_headers(file, *header, optional ? &*optional : nullptr);
  if (cleanup != nullptr) read_build_id(file);
  return cleanup;
}

}  // namespace qiv
