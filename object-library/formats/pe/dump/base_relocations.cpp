// Prints the base relocations: a block for each page, whose entries hold a type and an offset.

#include <algorithm>

#include "object-library/formats/pe/dump/tables.h"

namespace qiv {
namespace {

using util::print;

constexpr uint32_t block_header_size = 8;
constexpr uint32_t entry_size = 2;
constexpr int type_shift = 12;
constexpr uint32_t offset_mask = 0xfff;
constexpr uint32_t type_with_argument = 4;

constexpr std::string_view type_names[] = {"ABSOLUTE",  "HIGH",           "LOW",     "HIGHLOW",
                                           "HIGHADJ",   "MIPS_JMPADDR",   "SECTION", "REL32",
                                           "RESERVED1", "MIPS_JMPADDR16", "DIR64",   "HIGH3ADJ",
                                           "UNKNOWN"};

void print_entries(std::FILE* stream, qiv_vma page, util::ByteReader in) {
  while (!in.at_end()) {
    const size_t number = in.position() / entry_size;
    const uint32_t entry = in.u16();
    const size_t type = entry >> type_shift;
    const uint32_t offset = entry & offset_mask;
    print(stream, "\treloc %4d offset %4x [%4lx] %s", number, offset, page + offset,
          type_names[std::min(type, std::size(type_names) - 1)]);
    if (type == type_with_argument && !in.at_end()) print(stream, " (%4x)", in.u16());
    print(stream, "\n");
  }
}

}  // namespace

void pe_print_base_relocs(qiv_file& file, std::FILE* stream) {
  qiv_section* section = pe_stored_section(file, ".reloc");
  if (section == nullptr) return;
  print(stream, "\n\nPE File Base Relocations (interpreted .reloc section contents)\n");
  const std::optional<qiv_buffer> contents = qiv_malloc_and_get_section(file, *section);
  if (!contents) return;
  for (util::ByteReader in{*contents}; in.remaining() >= block_header_size;) {
    const qiv_vma page = in.u32();
    const qiv_size size = in.u32();
    if (size == 0) return;
    print(stream, "\nVirtual Address: %08lx Chunk size %ld (0x%lx) Number of fixups %ld\n", page,
          size, size, (size - block_header_size) / entry_size);
    const size_t room = std::min<size_t>(size - std::min(size, block_header_size), in.remaining());
    print_entries(stream, page, in.take(room - room % entry_size));
  }
}

}  // namespace qiv
