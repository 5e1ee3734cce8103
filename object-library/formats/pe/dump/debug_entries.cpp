// Prints the debug directory, with the record of each CodeView entry.

#include "object-library/formats/pe/debug_directory.h"
#include "object-library/formats/pe/dump/tables.h"

namespace qiv {
namespace {

using util::print;

constexpr std::string_view type_names[] = {
    "Unknown", "COFF",        "CodeView",      "FPO",     "Misc",     "Exception",
    "Fixup",   "OMAP-to-SRC", "OMAP-from-SRC", "Borland", "Reserved", "CLSID",
    "Feature", "CoffGrp",     "ILTCG",         "MPX",     "Repro"};

void print_entry(qiv_file& file, std::FILE* stream, const pe_debug_directory_entry& entry) {
  print(stream, " %2ld  %14s %08lx %08lx %08lx\n", entry.type,
        type_names[entry.type < std::size(type_names) ? entry.type : 0], entry.data_size,
        entry.data_address, entry.data_pos);
  if (entry.type != pe_debug_type_codeview) return;
  const auto record = pe_read_codeview_at(file, entry.data_pos, entry.data_size);
  if (!record) return;
  std::array<uint8_t, sizeof record->codeview_signature> letters;
  util::ByteWriter{letters}.u32(record->codeview_signature);
  std::string signature;
  for (const uint8_t byte : record->signature_bytes()) util::format_to(signature, "%02x", byte);
  print(stream, "(format %s signature %s age %ld)\n", util::as_text(letters), signature,
        record->age);
}

}  // namespace

bool pe_print_debug_directory(qiv_file& file, std::FILE* stream) {
  const pe_located_directory directory = pe_locate_directory(file, pe_debug_directory);
  if (directory.size == 0) return true;
  if (directory.section == nullptr) {
    print(stream,
          "\nThere is a debug directory, but the section containing it could not be found\n");
    return true;
  }
  const std::string_view name = directory.section->name;
  if (!directory.has_contents()) {
    print(stream, "\nThere is a debug directory in %s, but that section has no contents\n", name);
    return true;
  }
  if (directory.section->size < directory.size) {
    print(stream,
          "\nError: section %s contains the debug data starting address but it is too small\n",
          name);
    return false;
  }
  print(stream, "\nThere is a debug directory in %s at 0x%lx\n\n", name, directory.address);
  if (!directory.fits_section()) {
    print(stream, "The debug data size field in the data directory is too big for the section");
    return false;
  }

  print(stream, "Type                Size     Rva      Offset\n");
  const std::optional<qiv_buffer> contents = qiv_malloc_and_get_section(file, *directory.section);
  if (!contents) return false;
  for (const auto& entry :
       pe_decode_debug_directory(*contents, directory.offset(), directory.size)) {
    print_entry(file, stream, entry);
  }
  if (directory.size % pe_debug_directory_entry_size != 0) {
    print(stream, "The debug directory size is not a multiple of the debug directory entry size\n");
  }
  return true;
}

}  // namespace qiv
