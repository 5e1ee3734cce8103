// The making and the end of a COFF file's private data.

#include "object-library/formats/coff/private_data.h"

#include "object-library/archive/archive.h"
#include "object-library/formats/coff/i386_relocations.h"
#include "object-library/formats/coff/raw_tables.h"

namespace qiv {

// Makes the private records that the rest of the COFF code reaches through `format_data`. A file
// gets its record empty, or filled from its headers when it is read; a section gets its record,
// and the PE part inside it, when somebody first asks. A null result means that the memory ran
// out.
bool pe_make_object(qiv_file& file) {
  pe_file_data* data = qiv_new<pe_file_data>(file);
  if (data == nullptr) return false;
  data->is_pe = true;
  data->needs_base_reloc = coff_i386_needs_base_reloc;
  file.format_data = data;
  return true;
}

coff_file_data* pe_make_object_from_headers(qiv_file& file, const coff_file_header& header,
                                            const coff_optional_header* optional_header) {
  if (!pe_make_object(file)) return nullptr;
  pe_file_data& data = pe_data(file);
  data.symbols_pos = header.symbols_pos;
  data.raw_symbol_count = data.conversion_table_size = header.symbol_count;
  data.time_stamp = header.time_stamp;
  data.real_flags = header.flags;
  data.is_dll = header.flags.has(IMAGE_FILE_DLL);
  data.dos_stub = header.dos_stub;
  // An object keeps the default PE header, so its image base stays 0 even if it came with an
  // optional header.
  if (optional_header != nullptr && coff_is_image(file)) data.optional_header = optional_header->pe;
  if (!header.flags.has(IMAGE_FILE_DEBUG_STRIPPED)) file.flags.set(QIV_FILE_HAS_DEBUG);
  return &data;
}

bool coff_close_and_cleanup(qiv_file& file) {
  coff_free_symbol_cache(file);
  // An archive or a file that was never recognised can be closed too, and has no COFF record to
  // reset.
  if (coff_has_file_data(file)) coff_data(file).dwarf.reset();
  return _qiv_archive_close_and_cleanup(file);
}

coff_section_data* coff_need_section_data(qiv_section& section) {
  if (section.format_data == nullptr) {
    section.format_data = qiv_new<coff_section_data>(*section.owner);
  }
  return coff_section_data_of(section);
}

pe_section_data* pe_need_section_data(qiv_section& section) {
  coff_section_data* data = coff_need_section_data(section);
  if (data == nullptr) return nullptr;
  if (!data->pe) data->pe.emplace();
  return &*data->pe;
}

}  // namespace qiv
