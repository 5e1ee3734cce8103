// The object is built wholly in the file's pool, in the caches where the COFF reader looks first:
// contents, relocations, raw symbols and strings. The stream is left alone, so recognition can undo
// the match like any other, and an archive that takes the member copies its own bytes.

#include "object-library/formats/pe/import_member.h"

#include <algorithm>

#include "object-library/core/file_settings.h"
#include "object-library/formats/coff/private_data.h"
#include "object-library/formats/coff/sections.h"
#include "object-library/io/file_io.h"

namespace qiv {
namespace {

// Recognises a short import library member and turns it into a small i386 COFF object. The header
// and its two names are first read into an import_description. From that, sections, relocations
// and symbols are made, with pe_ILF_state collecting the symbols and their names until
// install_symbols encodes them and runs the ordinary symbol reader over the result. The
// architecture and the file data must be set before the first section, and the sections must exist
// before the symbols that refer to them.
constexpr size_t header_size = 20;

// None, MIPS, Alpha, SH, ARM, IA-64 and AMD64, in their variants.
constexpr uint16_t other_machines[] = {0x0000, 0x0162, 0x0166, 0x0168, 0x0184,
                                       0x01a2, 0x01a6, 0x01c0, 0x01c2, 0x0200,
                                       0x0266, 0x0284, 0x0366, 0x0466, 0x8664};

// The two fields of the header's type word.
enum class import_type { code, data, constant };
// The values equal those stored in the field. Its 3 bits can hold up to 7, so a cast may give a
// value without a name here, which check_types refuses.
enum class import_name_type { ordinal, name, without_prefix, undecorated };
constexpr uint16_t import_type_mask = 0x3;
constexpr uint16_t name_type_mask = 0x7;
constexpr int name_type_shift = 2;

constexpr uint32_t slot_size = 4;
constexpr uint32_t section_alignment_power = 2;

// "jmp *slot" and two NOPs.
constexpr std::array<uint8_t, 8> jump_stub = {0xff, 0x25, 0, 0, 0, 0, 0x90, 0x90};
// The operand follows the two opcode bytes, 0xff and 0x25.
constexpr qiv_vma jump_operand_offset = 2;

struct import_description {
  // An ordinal when name_type says so, otherwise the hint stored before the name.
  uint16_t ordinal_or_hint = 0;
  import_type type = import_type::code;
  import_name_type name_type = import_name_type::ordinal;
  std::string name;
  std::string dll_name;
};

// Only i386 passes, which is why the rest can use a fixed stub and 32-bit slots. A machine from
// the list gives wrong_format, and an unknown one makes the archive malformed.
bool check_machine(const qiv_file& file, uint16_t machine) {
  if (machine == coff_machine_i386) return true;
  if (std::count(std::begin(other_machines), std::end(other_machines), machine) != 0) {
    _qiv_error_handler(
        "%pB: recognised but unhandled machine type (0x%x) in Import Library Format archive", file,
        machine);
    return fail(qiv_error::wrong_format);
  }
  _qiv_error_handler("%pB: unrecognised machine type (0x%x) in Import Library Format archive", file,
                     machine);
  return fail(qiv_error::malformed_archive);
}

bool read_names(qiv_file& file, qiv_size size, import_description& import) {
  // Has to come first, because back() below needs at least one byte.
  if (size == 0) {
    _qiv_error_handler("%pB: size field is zero in Import Library Format header", file);
    return fail(qiv_error::malformed_archive);
  }
  // The names follow directly behind the header: the symbol's, then the DLL's, each with its NUL.
  const std::optional<qiv_buffer> strings = qiv_read_block(file, header_size, size);
  if (!strings) return false;
  util::ByteReader in{*strings};
  import.name = in.c_string();
  import.dll_name = in.c_string();
  // Both strings must be complete, and the block itself must end in a NUL.
  if (in.ok() && strings->bytes().back() == 0) return true;
  _qiv_error_handler("%pB: string not null terminated in ILF object file", file);
  return fail(qiv_error::malformed_archive);
}

bool check_types(const qiv_file& file, const import_description& import) {
  if (import.type == import_type::constant) {
    _qiv_error_handler("%pB: unhandled import type; %x", file, import.type);
  } else if (import.type > import_type::constant) {
    _qiv_error_handler("%pB: unrecognized import type; %x", file, import.type);
  } else if (import.name_type > import_name_type::undecorated) {
    _qiv_error_handler("%pB: unrecognized import name type; %x", file, import.name_type);
  } else {
    // An import by ordinal needs an ordinal other than 0, while a hint of 0 is accepted.
    return import.name_type != import_name_type::ordinal || import.ordinal_or_hint != 0;
  }
  return false;
}

std::optional<import_description> read_description(qiv_file& file) {
  // The signature has been consumed before this point, so only the rest of the 20 bytes is read.
  // The fields below are taken in stored order, and moving one of the reads would shift those
  // after it.
  std::array<uint8_t, header_size - pe_import_member_signature.size()> stored;
  if (!qiv_read_exactly(file, stored)) return std::nullopt;
  util::ByteReader in{stored};
  const uint16_t machine = in.u16();
  in.skip(sizeof(uint32_t));  // the time stamp
  const qiv_size names_size = in.u32();
  import_description import{.ordinal_or_hint = in.u16()};
  // Type in the low 2 bits, name type in the 3 above: 0xd is binary 1101, which gives type 1,
  // data, and name type 3, undecorated.
  const uint16_t types = in.u16();
  import.type = static_cast<import_type>(types & import_type_mask);
  import.name_type = static_cast<import_name_type>(types >> name_type_shift & name_type_mask);
  if (!check_machine(file, machine) || !read_names(file, names_size, import) ||
      !check_types(file, import)) {
    return std::nullopt;
  }
  return import;
}

// The name under which the DLL exports the symbol.
std::string_view exported_name(const import_description& import) {
  // For _Foo@8, the type `name` keeps it whole, `without_prefix` gives Foo@8 and `undecorated`
  // gives Foo. At most one leading character is dropped, and a name without a further @ is not
  // cut. The result is a view into the import, which must outlive it.
  std::string_view name = import.name;
  if (import.name_type == import_name_type::name) return name;
  if (name.find_first_of("?@_") == 0) name.remove_prefix(1);
  return import.name_type == import_name_type::undecorated ? name.substr(0, name.find('@')) : name;
}

// The flags are kept beside the entry because install_symbols has to set them again after the
// symbol reader has run.
struct stub_symbol {
  coff_symbol_entry entry;
  qiv_symbol_flags flags;
};

struct pe_ILF_state {
  qiv_file& file;
  std::vector<stub_symbol> symbols;
  // Offsets count from the start of the table, its size field included, so room for that field is
  // reserved before the first name.
  std::string strings = std::string(coff_string_table_header_size, '\0');
};

// Returns the symbol's index.
int32_t pe_ILF_make_symbol(pe_ILF_state& state, std::string_view prefix, std::string_view name,
                           const qiv_section* section, qiv_symbol_flags flags) {
  // Without a section the symbol is undefined, a reference for the linker to resolve.
  coff_symbol_entry entry{
      .section_number = section != nullptr ? section->target_index : coff_undefined_section_number,
      .storage_class =
          flags.has(QIV_SYMBOL_LOCAL) ? coff_storage_class::static_ : coff_storage_class::external};
  // Taken before the name is appended, so it points at the name's first character. Short names go
  // through the table too: with a 4-byte header, .idata$4 lies at offset 4 and .idata$5 at 4 + 9 =
  // 13.
  entry.set_name_offset(static_cast<uint32_t>(state.strings.size()));
  state.strings.append(prefix).append(name).push_back('\0');
  state.symbols.push_back({entry, flags});
  return static_cast<int32_t>(state.symbols.size() - 1);
}

// The contents are zero, and the section's symbol is the last one made.
qiv_section* pe_ILF_make_section(pe_ILF_state& state, std::string_view name, uint64_t size,
                                 qiv_section_flags extra_flags = {}) {
  const std::optional<MutableBytes> contents = qiv_new_array<uint8_t>(state.file, size);
  // The section is made only once its contents exist, so a failed allocation adds no empty one.
  qiv_section* section = contents ? qiv_make_section_old_way(state.file, name) : nullptr;
  if (section == nullptr) return nullptr;
  section->flags = QIV_SECTION_HAS_CONTENTS | QIV_SECTION_ALLOC | QIV_SECTION_LOAD |
                   QIV_SECTION_KEEP | QIV_SECTION_IN_MEMORY | extra_flags;
  section->alignment_power = section_alignment_power;
  section->size = static_cast<qiv_size>(size);
  section->contents = *contents;
  // The number has to be set before the symbol is made, since pe_ILF_make_symbol copies
  // target_index into the entry.
  coff_number_section(*section, static_cast<int32_t>(state.file.section_count));
  pe_ILF_make_symbol(state, "", name, section, QIV_SYMBOL_LOCAL);
  return section;
}

// No section has more than one.
bool pe_ILF_make_symbol_reloc(qiv_section& section, qiv_vma address, qiv_reloc_code code,
                              int32_t symbol_index) {
  qiv_file& file = *section.owner;
  // The lookup goes through the file, whose architecture pe_recognize_import_member has set by
  // then.
  const auto type = static_cast<uint16_t>(qiv_reloc_type_lookup(file, code)->type);
  coff_section_data* data = coff_need_section_data(section);
  auto* reloc = qiv_new<coff_reloc_entry>(file, address, symbol_index, type);
  if (data == nullptr || reloc == nullptr) return false;
  // This replaces the list instead of adding to it, so a second call for the same section would
  // lose the first relocation.
  data->relocs = {reloc, 1};
  section.reloc_count = 1;
  section.flags.set(QIV_SECTION_RELOC);
  return true;
}

// Both slots of an import start out alike: with its ordinal, or with the address of its name.
bool fill_slots(pe_ILF_state& state, const import_description& import,
                std::initializer_list<qiv_section*> slots) {
  // Ordinal 5 is stored as 0x80000005 in both slots. That value is final, so neither a relocation
  // nor a name section is needed.
  if (import.name_type == import_name_type::ordinal) {
    for (qiv_section* slot : slots) {
      util::ByteWriter{slot->contents}.u32(import.ordinal_or_hint | pe_import_by_ordinal);
    }
    return true;
  }
  // Room for the hint, the name, its NUL and a byte of padding.
  qiv_section* entry = pe_ILF_make_section(state, ".idata$6", import.name.size() + 4);
  if (entry == nullptr) return false;
  util::ByteWriter out{entry->contents};
  // The size was taken from the undivided name, which is at least as long as the exported one. For
  // _Foo@8 there are 10 bytes, and hint and Foo use 5; the zeros that remain end the name.
  out.u16(import.ordinal_or_hint);
  out.text(exported_name(import));
  // The section's own symbol is still the last one here. Making another symbol before this line
  // would point the relocations at the wrong one.
  const auto entry_symbol = static_cast<int32_t>(state.symbols.size() - 1);
  return std::all_of(slots.begin(), slots.end(), [&](qiv_section* slot) {
    return pe_ILF_make_symbol_reloc(*slot, 0, QIV_RELOC_RVA, entry_symbol);
  });
}

bool make_jump_stub(pe_ILF_state& state, std::string_view name, int32_t slot_symbol) {
  qiv_section* text = pe_ILF_make_section(state, ".text", jump_stub.size(), QIV_SECTION_CODE);
  if (text == nullptr) return false;
  util::ByteWriter{text->contents}.bytes(jump_stub);
  pe_ILF_make_symbol(state, "", name, text,
                     QIV_SYMBOL_GLOBAL | QIV_SYMBOL_FUNCTION | QIV_SYMBOL_KEEP_POSITION);
  // The operand receives the address of the slot, not its contents, so the jump goes wherever the
  // slot points at run time.
  return pe_ILF_make_symbol_reloc(*text, jump_operand_offset, QIV_RELOC_32, slot_symbol);
}

bool make_sections_and_symbols(pe_ILF_state& state, const import_description& import) {
  qiv_section* lookup_slot = pe_ILF_make_section(state, ".idata$4", slot_size);
  qiv_section* address_slot = pe_ILF_make_section(state, ".idata$5", slot_size);
  if (lookup_slot == nullptr || address_slot == nullptr ||
      !fill_slots(state, import, {lookup_slot, address_slot})) {
    return false;
  }
  // Code and data imports both get this symbol on the address slot. Its index is kept for the
  // stub's relocation.
  const int32_t slot_symbol =
      pe_ILF_make_symbol(state, "__imp_", import.name, address_slot, QIV_SYMBOL_GLOBAL);
  // Only code gets a stub under the plain name; data has to be reached through the slot.
  if (import.type == import_type::code && !make_jump_stub(state, import.name, slot_symbol)) {
    return false;
  }
  // This reference pulls in the member that describes the DLL.
  const std::string_view dll_name = import.dll_name;
  // Cut at the last dot: sample.x.dll becomes sample.x, and a name without a dot stays whole.
  pe_ILF_make_symbol(state, "__IMPORT_DESCRIPTOR_", dll_name.substr(0, dll_name.rfind('.')),
                     nullptr, QIV_SYMBOL_GLOBAL);
  return true;
}

bool install_symbols(const pe_ILF_state& state) {
  qiv_file& file = state.file;
  const qiv_coff_backend& backend = coff_backend(file);
  const size_t count = state.symbols.size();
  const auto raw_symbols = qiv_new_array<uint8_t>(file, count * backend.symbol_entry_size);
  // The names are copied into the file because the state, with its string, is gone once
  // recognition returns.
  const std::optional<std::string_view> strings = qiv_copy_string(file, state.strings);
  if (!raw_symbols || !strings) return false;
  util::ByteWriter out{*raw_symbols};
  for (const stub_symbol& symbol : state.symbols) backend.encode_symbol(symbol.entry, out);

  coff_file_data& data = coff_data(file);
  data.raw_symbol_count = data.conversion_table_size = static_cast<uint32_t>(count);
  data.raw_symbols = {.bytes = *raw_symbols, .keep = true};
  data.strings = {.bytes = util::as_bytes(*strings), .keep = true};
  data.lasting_strings = *strings;
  // The reader works on the raw bytes and strings installed above, so they have to be in place
  // first.
  if (!backend.read_symbol_table(file)) return false;
  // Each symbol has a single raw entry, so index i means the same symbol in both lists. Doing this
  // before the read would have nothing to write to.
  for (size_t i = 0; i < count; ++i) data.symbols[i].flags = state.symbols[i].flags;
  file.flags.set(QIV_FILE_HAS_SYMBOLS);
  return true;
}

}  // namespace

qiv_cleanup pe_recognize_import_member(qiv_file& file) {
  // Reading and checking come before any change to the file's architecture or sections, so a
  // refused member gets none.
  const std::optional<import_description> import = read_description(file);
  if (!import) return nullptr;

  const qiv_coff_backend& backend = coff_backend(file);
  const coff_file_header header{.machine = coff_machine_i386,
                                .flags = IMAGE_FILE_32BIT_MACHINE | IMAGE_FILE_LINE_NUMS_STRIPPED};
  qiv_set_start_address(file, 0);
  pe_ILF_state state{file};
  // The order matters: architecture, file data, sections, then symbols. The first failure stops
  // the chain, and the null result means that the file was not recognised.
  const bool built = backend.set_arch_from_header(file, header) &&
                     backend.make_file_data(file, header, nullptr) != nullptr &&
                     make_sections_and_symbols(state, *import) && install_symbols(state);
  return built ? _qiv_no_cleanup : nullptr;
}

}  // namespace qiv
