// A copy keeps every address of a COFF file, but its sections may lie elsewhere in the file. Only
// the debug directory holds positions in the file, and has to follow them.

#include "object-library/formats/pe/private_copy.h"

#include "object-library/formats/pe/addresses.h"
#include "object-library/formats/pe/debug_directory.h"

namespace qiv {
namespace {

bool has_reloc_section(qiv_file& file) {
  return qiv_get_section_by_name(file, ".reloc") != nullptr;
}

void follow_data(qiv_file& file, pe_debug_directory_entry& entry) {
  const qiv_vma address = entry.data_address + pe_image_base(file);
  const qiv_section* home = pe_section_containing(file, address);
  if (entry.data_address == 0 || home == nullptr) return;
  entry.data_pos = static_cast<uint32_t>(home->contents_pos + (address - home->vma));
}

bool update_debug_directory(qiv_file& output) {
  pe_located_directory directory = pe_locate_directory(output, pe_debug_directory);
  if (directory.size == 0) return true;
  // The padding of the section before may reach over the first byte, so the last one decides.
  directory.section =
      pe_section_containing(output, uint64_t{directory.address} + directory.size - 1);
  if (directory.section == nullptr) return true;
  qiv_section& section = *directory.section;
  if (directory.address < section.vma) {
    _qiv_error_handler(
        "%pB: Data Directory (%lx bytes at %llx) extends across section boundary at %llx", output,
        directory.size, directory.address, section.vma);
    return fail(qiv_error::bad_value);
  }
  const std::optional<qiv_buffer> contents = qiv_malloc_and_get_section(output, section);
  if (!contents) {
    _qiv_error_handler("%pB: failed to read debug data section", output);
    return false;
  }

  util::ByteWriter out = util::ByteWriter{contents->bytes()}.at(directory.offset());
  for (auto& entry : pe_decode_debug_directory(*contents, directory.offset(), directory.size)) {
    follow_data(output, entry);
    pe_encode_debug_directory_entry(entry, out);
  }
  if (qiv_set_section_contents(output, section, *contents)) return true;
  _qiv_error_handler("failed to update file offsets in debug directory");
  return false;
}

}  // namespace

bool pe_copy_private_header_data(qiv_file& input, qiv_file& output) {
  if (!coff_has_file_data(input) || !coff_has_file_data(output) || !coff_is_image(input) ||
      !coff_is_image(output)) {
    return true;
  }
  pe_data(output).optional_header = pe_data(input).optional_header;
  pe_data(output).time_stamp_setting = pe_data(input).time_stamp;
  return true;
}

bool pe_copy_private_data(qiv_file& input, qiv_file& output) {
  if (coff_has_file_data(input) && coff_has_file_data(output)) {
    pe_data(output).real_flags |= pe_data(input).real_flags & IMAGE_FILE_LARGE_ADDRESS_AWARE;
  }
  return pe_copy_private_file_data(input, output);
}

bool pe_copy_private_file_data(qiv_file& input, qiv_file& output) {
  if (!coff_has_file_data(input) || !coff_has_file_data(output)) return true;
  const pe_file_data& from = pe_data(input);
  pe_file_data& to = pe_data(output);
  to.is_dll = from.is_dll;
  to.dos_stub = from.dos_stub;
  if (input.target != output.target) to.optional_header.subsystem = 0;
  if (!has_reloc_section(output)) to.optional_header.directories[pe_base_relocation_directory] = {};
  // An image that needs no base relocations can still be loaded anywhere.
  if (!has_reloc_section(input) && !from.real_flags.has(IMAGE_FILE_RELOCS_STRIPPED)) {
    to.keep_reloc_section = true;
  }
  return update_debug_directory(output);
}

bool pe_copy_private_section_data(qiv_file& input, qiv_section& from, qiv_file& output,
                                  qiv_section& to) {
  // The sections of a relocatable object of another format lie where that format's layout put
  // them, but those of a COFF object all begin at 0: its relocations and symbols count from there.
  if (!coff_has_file_data(input) && coff_has_file_data(output) && !coff_is_image(output) &&
      !output.flags.has(QIV_FILE_EXECUTABLE) && !to.vma_fixed) {
    to.vma = to.lma = 0;
  }
  if (!coff_has_file_data(input) || !coff_has_file_data(output)) return true;
  const pe_section_data* original = pe_section_data_of(from);
  if (original == nullptr) return true;
  pe_section_data* copy = pe_need_section_data(to);
  if (copy != nullptr) *copy = *original;
  return copy != nullptr;
}

}  // namespace qiv
