// Prints the import tables and the export tables. Both refer to their parts by relative address,
// and only what lies in the same section, or the same table, is followed.

#include "object-library/formats/pe/dump/tables.h"

namespace qiv {
namespace {

using util::print;

// Turns the import and export tables of a PE file into text. Both entry points first find the
// table, through its data directory or as a section of its own, then read that section's contents
// and wrap the bytes in mapped_bytes, which turns addresses relative to the image base into
// offsets. The import side wraps the whole section, since descriptors, member lists and DLL names
// may be spread over it, while the export side wraps just the table. Addresses are tested against
// those bytes before they are followed, and a failed test prints a message or ends that part of
// the dump.
constexpr uint32_t import_descriptor_size = 20;
constexpr uint32_t export_directory_size = 40;

// Bytes that lie at a relative address.
struct mapped_bytes {
  Bytes bytes;
  // Relative address of the first byte, with the image base already taken off.
  qiv_vma start = 0;

  // Whether the address lies inside, and `more` bytes behind it do too.
  bool holds(qiv_vma address, uint64_t more = 0) const {
    // The comparison is strict, so one byte must remain behind the `more` bytes. With 100 bytes
    // from 0x1000, address 0x1062 with `more` 2 gives 98 + 2 = 100 and is refused, while 0x1061
    // passes. An address below the start wraps to a huge difference and fails as well.
    return (address - start) + more < bytes.size();
  }
  util::ByteReader at(qiv_vma address) const { return util::ByteReader{bytes}.at(address - start); }
  std::string_view text_at(qiv_vma address) const {
    return util::text_before_nul(at(address).rest());
  }
};

// A file whose directory is not filled may still have the table, as a section of its own.
std::optional<pe_located_directory> find_table(qiv_file& file, pe_directory_index index,
                                               std::string_view section_name) {
  const pe_data_directory& directory = pe_data(file).optional_header.directories[index];
  // One filled field is enough to trust the directory over the section name.
  if (directory.address != 0 || directory.size != 0) return pe_locate_directory(file, index);
  qiv_section* section = pe_stored_section(file, section_name);
  if (section == nullptr) return std::nullopt;
  // The section's vma includes the image base, as the callers expect: they subtract the base from
  // the address themselves.
  return pe_located_directory{section->vma, section->size, section};
}

// The fields stand in the order in which the file stores them, because print_descriptors fills
// them by position. Five words of 4 bytes make up import_descriptor_size.
struct import_descriptor {
  qiv_vma hint_table;
  uint32_t time_stamp;  // not 0 when the first thunks hold the addresses already
  uint32_t forward_chain;
  qiv_vma dll_name;
  qiv_vma first_thunk;
};

void print_member(std::FILE* stream, const mapped_bytes& tables, uint32_t member) {
  // The flag decides what the other bits mean: 0x80000010 is ordinal 16 and has no name, while a
  // member without the flag is the relative address of a 16-bit hint with the name behind it.
  if ((member & pe_import_by_ordinal) != 0) {
    print(stream, "\t%04lx\t %4lu  <none>", member, member & ~pe_import_by_ordinal);
  } else if (!tables.holds(member, sizeof(uint16_t))) {
    print(stream, "\t<corrupt: 0x%04lx>", member);
  } else {
    util::ByteReader in = tables.at(member);
    const uint16_t hint = in.u16();
    print(stream, "\t%04lx\t %4d  %s", member, hint, util::text_before_nul(in.rest()));
  }
}

// The first thunks may lie in another section than the import table, so the slot is read through
// its own section and not through mapped_bytes. A failed read leaves the column out and the list
// goes on.
void print_bound_address(std::FILE* stream, qiv_section& section, uint64_t offset) {
  std::array<uint8_t, sizeof(qiv_vma)> slot;
  if (qiv_get_section_contents(*section.owner, section, slot, offset)) {
    print(stream, "\t%04lx", util::ByteReader{slot}.u32());
  }
}

// False when the list is given up.
bool print_members(qiv_file& file, std::FILE* stream, const mapped_bytes& tables,
                   const import_descriptor& dll) {
  // Without a hint table the first thunks serve as the member list, and then there is no second
  // list to compare with.
  const qiv_vma list = dll.hint_table != 0 ? dll.hint_table : dll.first_thunk;
  // This counts as a finished list, so the caller still prints its blank line.
  if (!tables.holds(list)) return true;
  print(stream, "\tvma:  Hint/Ord Member-Name Bound-To\n");
  // Sections are placed by full address, so the image base has to be added before the search.
  const qiv_vma thunks = dll.first_thunk + pe_image_base(file);
  qiv_section* thunk_section = pe_section_containing(file, thunks);
  if (dll.first_thunk != list && thunk_section == nullptr) {
    print(stream, "\nThere is a first thunk, but the section containing it could not be found\n");
    return false;
  }
  // A separate first thunk list is required here, which together with the check above guarantees
  // that thunk_section is not null where it is used below.
  const bool is_bound = dll.time_stamp != 0 && dll.first_thunk != 0 && dll.first_thunk != list;
  // A new reader over the rest makes position() count from the start of the list, which the slot
  // computation below relies on.
  util::ByteReader in{tables.at(list).rest()};
  while (const uint32_t member = in.u32()) {
    print_member(stream, tables, member);
    if (is_bound) {
      // The reader has already passed the member, so its size is taken off again: after the third
      // member the position is 12, and the matching slot lies 8 bytes behind the first thunk.
      print_bound_address(stream, *thunk_section,
                          thunks - thunk_section->vma + in.position() - sizeof member);
    }
    print(stream, "\n");
  }
  return true;
}

void print_descriptors(qiv_file& file, std::FILE* stream, const mapped_bytes& tables,
                       qiv_vma first) {
  for (util::ByteReader in = tables.at(first); in.remaining() >= import_descriptor_size;) {
    print(stream, " %08lx\t", tables.start + in.position());
    // Braces guarantee that the reads run from left to right, which a call in parentheses would
    // not.
    const import_descriptor dll{in.u32(), in.u32(), in.u32(), in.u32(), in.u32()};
    print(stream, "%08lx %08lx %08lx %08lx %08lx\n", dll.hint_table, dll.time_stamp,
          dll.forward_chain, dll.dll_name, dll.first_thunk);
    // Tested after printing, so the empty descriptor that closes the table shows up in the dump as
    // well. A DLL name outside the section also ends the table.
    if ((dll.hint_table == 0 && dll.first_thunk == 0) || !tables.holds(dll.dll_name)) return;
    // The test above has shown that at least one byte remains at the name, so the subtraction
    // cannot go below 0.
    print(stream, "\n\tDLL Name: %.*s\n", tables.at(dll.dll_name).remaining() - 1,
          tables.text_at(dll.dll_name));
    if (print_members(file, stream, tables, dll)) print(stream, "\n");
  }
}

struct export_directory {
  uint32_t flags;
  uint32_t time_stamp;
  pe_version version;
  qiv_vma name;
  uint32_t ordinal_base;
  uint32_t function_count;
  uint32_t name_count;
  qiv_vma addresses;
  qiv_vma names;
  qiv_vma ordinals;
};

// Takes 40 bytes, the export_directory_size that announce_exports has checked for. The reads
// follow the order of the struct's fields, and the braces keep them in that order.
export_directory decode_export_directory(util::ByteReader in) {
  return {
      in.u32(), in.u32(), {in.u16(), in.u16()}, in.u32(), in.u32(), in.u32(), in.u32(), in.u32(),
      in.u32(), in.u32()};
}

void print_export_directory(std::FILE* stream, const mapped_bytes& table,
                            const export_directory& exports) {
  print(stream, "Export Flags \t\t\t%lx\n", exports.flags);
  print(stream, "Time/Date stamp \t\t%lx\n", exports.time_stamp);
  print(stream, "Major/Minor \t\t\t%d/%d\n", exports.version.major, exports.version.minor);
  print(stream, "Name \t\t\t\t%08lx", exports.name);
  if (table.holds(exports.name)) {
    print(stream, " %s\n", table.text_at(exports.name));
  } else {
    print(stream, "(outside .edata section)\n");
  }
  print(stream, "Ordinal Base \t\t\t%ld\n", exports.ordinal_base);
  print(stream, "Number in:\n");
  print(stream, "\tExport Address Table \t\t%08lx\n", exports.function_count);
  print(stream, "\t[Name Pointer/Ordinal] Table\t%08lx\n", exports.name_count);
  print(stream, "Table Addresses\n");
  print(stream, "\tExport Address Table \t\t%08lx\n", exports.addresses);
  print(stream, "\tName Pointer Table \t\t%08lx\n", exports.names);
  print(stream, "\tOrdinal Table \t\t\t%08lx\n", exports.ordinals);
}

// An address inside the table itself is that of a forwarder's text.
void print_export_addresses(std::FILE* stream, const mapped_bytes& table,
                            const export_directory& exports) {
  print(stream, "\nExport Address Table -- Ordinal Base %ld\n", exports.ordinal_base);
  util::ByteReader in = table.at(exports.addresses);
  // The slots that remain must outnumber the functions: with 40 bytes left there are 10 slots, so
  // a count of 9 passes and 10 is refused. Checking first keeps a damaged count from driving the
  // loop.
  if (in.remaining() / sizeof(qiv_vma) <= exports.function_count) {
    print(stream, "\tInvalid Export Address Table rva (0x%lx) or entry count (0x%lx)\n",
          exports.addresses, exports.function_count);
    return;
  }
  for (uint32_t i = 0; i < exports.function_count; ++i) {
    const qiv_vma address = in.u32();
    // An unused slot is skipped but still counted, so the numbers printed may have gaps. With
    // ordinal base 5, slot 3 is ordinal 8 whatever comes before it.
    if (address == 0) continue;
    if (table.at(address).ok()) {
      print(stream, "\t[%4ld] +base[%4ld] %04lx %s -- %s\n", i, i + exports.ordinal_base, address,
            "Forwarder RVA", table.text_at(address));
    } else {
      print(stream, "\t[%4ld] +base[%4ld] %04lx %s\n", i, i + exports.ordinal_base, address,
            "Export RVA");
    }
  }
}

void print_export_names(std::FILE* stream, const mapped_bytes& table,
                        const export_directory& exports) {
  print(stream, "\n[Ordinal/Name Pointer] Table\n");
  // The product is computed in size_t and `holds` takes 64 bits, so on a 64-bit host a huge count
  // fails the test instead of wrapping to a small one.
  if (!table.holds(exports.names, exports.name_count * sizeof(qiv_vma))) {
    print(stream, "\tInvalid Name Pointer Table rva (0x%lx) or entry count (0x%lx)\n",
          exports.names, exports.name_count);
    return;
  }
  if (!table.holds(exports.ordinals, exports.name_count * sizeof(uint16_t))) {
    print(stream, "\tInvalid Ordinal Table rva (0x%lx) or entry count (0x%lx)\n", exports.ordinals,
          exports.name_count);
    return;
  }
  util::ByteReader names = table.at(exports.names);
  util::ByteReader ordinals = table.at(exports.ordinals);
  // The two tables run in parallel: entry i of one belongs to entry i of the other. The ordinal is
  // printed as stored, without the base, so it matches the first number of the address table's
  // lines and not the second.
  for (uint32_t i = 0; i < exports.name_count; ++i) {
    const uint16_t ordinal = ordinals.u16();
    const qiv_vma name = names.u32();
    if (table.holds(name)) {
      print(stream, "\t[%4ld] %s\n", ordinal, table.text_at(name));
    } else {
      print(stream, "\t[%4ld] <corrupt offset: %lx>\n", ordinal, name);
    }
  }
}

// True means that the table has a section with contents, fits into it and is large enough for its
// directory. pe_print_exports depends on this before it reads anything. The null section comes
// first because the later messages use its name.
bool announce_exports(std::FILE* stream, const pe_located_directory& table) {
  if (table.section == nullptr) {
    print(stream, "\nThere is an export table, but the section containing it could not be found\n");
    return false;
  }
  const std::string_view name = table.section->name;
  if (!table.has_contents()) {
    print(stream, "\nThere is an export table in %s, but that section has no contents\n", name);
  } else if (!table.fits_section()) {
    print(stream, "\nThere is an export table in %s, but it does not fit into that section\n",
          name);
  } else if (table.size < export_directory_size) {
    print(stream, "\nThere is an export table in %s, but it is too small (%d)\n", name, table.size);
  } else {
    print(stream, "\nThere is an export table in %s at 0x%lx\n", name, table.address);
    return true;
  }
  return false;
}

}  // namespace

void pe_print_imports(qiv_file& file, std::FILE* stream) {
  const auto table = find_table(file, pe_import_directory, ".idata");
  if (!table) return;
  if (table->section == nullptr) {
    print(stream, "\nThere is an import table, but the section containing it could not be found\n");
    return;
  }
  qiv_section& section = *table->section;
  if (!table->has_contents()) {
    print(stream, "\nThere is an import table in %s, but that section has no contents\n",
          section.name);
    return;
  }
  print(stream, "\nThere is an import table in %s at 0x%lx\n", section.name, table->address);
  print(stream, "\nThe Import Tables (interpreted %s section contents)\n", section.name);
  print(stream,
        " vma:            Hint    Time      Forward  DLL       First\n"
        "                 Table   Stamp     Chain    Name      Thunk\n");
  if (const std::optional<qiv_buffer> contents = qiv_malloc_and_get_section(file, section)) {
    const qiv_vma base = pe_image_base(file);
    // Both addresses lose the image base here: with base 0x400000, a section at 0x403000 starts at
    // 0x3000, which is the form that the descriptors use.
    print_descriptors(file, stream, {*contents, section.vma - base}, table->address - base);
  }
}

void pe_print_exports(qiv_file& file, std::FILE* stream) {
  const auto found = find_table(file, pe_export_directory, ".edata");
  if (!found || !announce_exports(stream, *found)) return;
  const std::optional<qiv_buffer> contents = qiv_malloc_and_get_section(file, *found->section);
  if (!contents) return;
  // Limiting the bytes to the table, not the section, is what lets print_export_addresses tell a
  // forwarder from an ordinary export. It also means that names outside the table are reported and
  // not followed.
  const mapped_bytes table{util::ByteReader{*contents}.at(found->offset()).bytes(found->size),
                           found->address - pe_image_base(file)};
  const export_directory exports = decode_export_directory(table.at(table.start));
  print(stream, "\nThe Export Tables (interpreted %s section contents)\n\n", found->section->name);
  print_export_directory(stream, table, exports);
  print_export_addresses(stream, table, exports);
  print_export_names(stream, table, exports);
}

}  // namespace qiv
