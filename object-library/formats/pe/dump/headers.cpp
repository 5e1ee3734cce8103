// Prints the file header and the optional header, and then has each table printed.

#include "object-library/formats/pe/dump/headers.h"

#include <algorithm>
#include <ctime>

#include "object-library/formats/pe/debug_directory.h"
#include "object-library/formats/pe/dump/tables.h"

namespace qiv {
namespace {

using util::print;

struct named_value {
  uint16_t value;
  std::string_view name;
};

constexpr named_value characteristic_names[] = {
    {0x0001, "relocations stripped"},
    {0x0002, "executable"},
    {0x0004, "line numbers stripped"},
    {0x0008, "symbols stripped"},
    {0x0020, "large address aware"},
    {0x0080, "little endian"},
    {0x0100, "32 bit words"},
    {0x0200, "debugging information removed"},
    {0x1000, "system file"},
    {0x2000, "DLL"},
    {0x8000, "big endian"},
};

constexpr named_value magic_names[] = {{pe32_magic, "PE32"}, {0x20b, "PE32+"}, {0x107, "ROM"}};

constexpr named_value subsystem_names[] = {
    {0, "unspecified"},
    {1, "NT native"},
    {2, "Windows GUI"},
    {3, "Windows CUI"},
    {7, "POSIX CUI"},
    {9, "Wince CUI"},
    {10, "EFI application"},
    {11, "EFI boot service driver"},
    {12, "EFI runtime driver"},
    {13, "SAL runtime driver"},
    {14, "XBOX"},
};

constexpr std::string_view directory_names[pe_directory_count] = {
    "Export Directory [.edata (or where ever we found it)]",
    "Import Directory [parts of .idata]",
    "Resource Directory [.rsrc]",
    "Exception Directory [.pdata]",
    "Security Directory",
    "Base Relocation Directory [.reloc]",
    "Debug Directory",
    "Description Directory",
    "Special Directory",
    "Thread Storage Directory [.tls]",
    "Load Configuration Directory",
    "Bound Import Directory",
    "Import Address Table Directory",
    "Delay Import Directory",
    "CLR Runtime Header",
    "Reserved",
};

void print_name_of(std::FILE* stream, uint16_t value, std::span<const named_value> names) {
  for (const named_value& named : names) {
    if (named.value == value) print(stream, "\t(%s)", named.name);
  }
}

bool is_reproducible(qiv_file& file) {
  const pe_located_directory directory = pe_locate_directory(file, pe_debug_directory);
  if (directory.size == 0 || !directory.has_contents() || !directory.fits_section()) return false;
  const std::optional<qiv_buffer> contents = qiv_malloc_and_get_section(file, *directory.section);
  if (!contents) return false;
  const auto entries = pe_decode_debug_directory(*contents, directory.offset(), directory.size);
  return std::any_of(entries.begin(), entries.end(),
                     [](const auto& entry) { return entry.type == pe_debug_type_reproducible; });
}

void print_file_header(qiv_file& file, std::FILE* stream) {
  const pe_file_data& data = pe_data(file);
  print(stream, "\nCharacteristics 0x%x\n", data.real_flags.bits());
  for (const named_value& flag : characteristic_names) {
    if (data.real_flags.has(coff_file_flags{flag.value})) print(stream, "\t%s\n", flag.name);
  }
  if (is_reproducible(file)) {
    print(stream, "\nTime/Date\t\t%08lx", data.time_stamp);
    print(stream, "\t(This is a reproducible build file hash, not a timestamp)\n");
  } else {
    const std::time_t time = data.time_stamp;
    print(stream, "\nTime/Date\t\t%s", std::ctime(&time));
  }
}

void print_optional_header(const pe_optional_header& header, std::FILE* stream) {
  print(stream, "Magic\t\t\t%04x", header.magic);
  print_name_of(stream, header.magic, magic_names);
  print(stream, "\nMajorLinkerVersion\t%d\n", static_cast<int8_t>(header.major_linker_version));
  print(stream, "MinorLinkerVersion\t%d\n", static_cast<int8_t>(header.minor_linker_version));
  print(stream, "SizeOfCode\t\t%08lx", header.code_size);
  print(stream, "\nSizeOfInitializedData\t%08lx", header.initialized_data_size);
  print(stream, "\nSizeOfUninitializedData\t%08lx", header.uninitialized_data_size);
  print(stream, "\nAddressOfEntryPoint\t%08lx", header.entry_point);
  print(stream, "\nBaseOfCode\t\t%08lx", header.code_base);
  print(stream, "\nBaseOfData\t\t%08lx", header.data_base);
  print(stream, "\nImageBase\t\t%08lx", header.image_base);
  print(stream, "\nSectionAlignment\t%08x\n", header.section_alignment);
  print(stream, "FileAlignment\t\t%08x\n", header.file_alignment);
  print(stream, "MajorOSystemVersion\t%d\n", header.operating_system_version.major);
  print(stream, "MinorOSystemVersion\t%d\n", header.operating_system_version.minor);
  print(stream, "MajorImageVersion\t%d\n", header.image_version.major);
  print(stream, "MinorImageVersion\t%d\n", header.image_version.minor);
  print(stream, "MajorSubsystemVersion\t%d\n", header.subsystem_version.major);
  print(stream, "MinorSubsystemVersion\t%d\n", header.subsystem_version.minor);
  print(stream, "Win32Version\t\t%08x\n", header.reserved);
  print(stream, "SizeOfImage\t\t%08x\n", header.image_size);
  print(stream, "SizeOfHeaders\t\t%08x\n", header.headers_size);
  print(stream, "CheckSum\t\t%08x\n", header.checksum);
  print(stream, "Subsystem\t\t%08x", header.subsystem);
  print_name_of(stream, header.subsystem, subsystem_names);
  print(stream, "\nDllCharacteristics\t%08x\n", header.dll_characteristics);
  print(stream, "SizeOfStackReserve\t%08lx", header.stack_reserve);
  print(stream, "\nSizeOfStackCommit\t%08lx", header.stack_commit);
  print(stream, "\nSizeOfHeapReserve\t%08lx", header.heap_reserve);
  print(stream, "\nSizeOfHeapCommit\t%08lx", header.heap_commit);
  print(stream, "\nLoaderFlags\t\t%08lx\n", header.loader_flags);
  print(stream, "NumberOfRvaAndSizes\t%08lx\n", header.directory_count);

  print(stream, "\nThe Data Directory\n");
  for (size_t i = 0; i < header.directories.size(); ++i) {
    print(stream, "Entry %1x %08lx %08lx %s\n", i, header.directories[i].address,
          header.directories[i].size, directory_names[i]);
  }
}

}  // namespace

bool pe_print_private_data(qiv_file& file, std::FILE* stream) {
  return !coff_has_file_data(file) || pe_print_private_header(file, stream);
}

bool pe_print_private_header(qiv_file& file, std::FILE* stream) {
  const auto print_pdata = coff_backend(file).print_pdata;
  print_file_header(file, stream);
  print_optional_header(pe_data(file).optional_header, stream);
  pe_print_imports(file, stream);
  pe_print_exports(file, stream);
  (print_pdata != nullptr ? print_pdata : pe_print_pdata)(file, stream);
  pe_print_base_relocs(file, stream);
  pe_print_debug_directory(file, stream);
  pe_print_resources(file, stream);
  return true;
}

}  // namespace qiv
