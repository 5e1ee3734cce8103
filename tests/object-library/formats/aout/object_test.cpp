// Reading and writing a.out files.

#include <map>

#include "object-library/core/recognition.h"
#include "object-library/formats/aout/relocations.h"
#include "object-library/formats/coff/targets.h"
#include "tests/object-library/formats/aout/aout_fixture.h"
#include "tests/support/compile.h"
#include "tests/support/outside_view.h"

namespace qiv {
namespace {

using namespace tests;

// One row of EachMagicIsReadAndCopiedByteForByte: the values go into the file that with_every_kind
// builds, and the same values are then expected of the library that reads it.
struct Magic {
  uint32_t number;
  qiv_size text_size;
  qiv_vma text_address;
  qiv_vma data_address;
  qiv_file_flags flags;
};

// Symbol values in a.out are addresses, not section offsets, so they are built from the addresses
// of the layout. For 0410 the data lies at 0x1000, "data" is stored as 0x1002 and must read back
// as .data+2. The small addends differ, so that a mixed-up section or entry shows. Only the value
// tells "und" from "com", which share type 0x01. A relocation's index is a section's type or a
// symbol's position, depending on its bits: index 6 means .data at text offset 4, but the seventh
// symbol, "alias", at 12.
AoutFile with_every_kind(const Magic& magic) {
  // The data is 0x1000 bytes long and the bss follows it directly. A change to the length of .data
  // below must be made here too.
  const qiv_vma text = magic.text_address, data = magic.data_address, bss = data + 0x1000;
  return {
      .magic = magic.number,
      .text = std::string(magic.text_size, 't'),
      .data = std::string(0x1000, 'd'),
      .bss = 0x20,
      .symbols = {{"und", 0x01},
                  {"com", 0x01, 8},
                  {"abs", 0x02, 7},
                  {"text", 0x05, text + 1},
                  {"data", 0x06, data + 2},
                  {"bss", 0x09, bss + 3},
                  {"alias", 0x0b},
                  {"real", 0x01},
                  {"wu", 0x0d},
                  {"wa", 0x0e, 4},
                  {"wt", 0x0f, text + 5},
                  {"wd", 0x10, data + 6},
                  {"wb", 0x11, bss + 7},
                  {"sa", 0x14, 8},
                  {"st", 0x17, text + 9},
                  {"sd", 0x18, data + 10},
                  {"sb", 0x1b, bss + 11},
                  {"beware", 0x1e},
                  {"gets", 0x01},
                  {"e", 0x69, 1},
                  {"E", 0x6b, 2},
                  {"x", 0x6c, 3},
                  {"X", 0x6d, 4},
                  {"", 0x44, text + 12, 77, 5}},
      .text_relocs = {{0, 0, extern_disp32}, {4, 6, local32}, {8, 10, extern32}, {12, 6, 0x0a}},
      .data_relocs = {{0, 8, local32}, {4, 2, local_disp32}, {8, 4, 0x14}},
  };
}

// As a copying tool would, which keeps the file's flags and addresses.
std::string copy_of(qiv_file& input) {
  // The symbols and the relocation tables are handed to the output file, so both are held in this
  // function's scope until finish() has written it.
  std::vector<qiv_symbol*> symbols = qiv_read_symbols(input).value();
  std::vector<std::vector<qiv_reloc*>> relocs;
  ObjectSpec spec;
  // A first pass only describes the sections, because the builder makes them from the spec. The
  // second pass needs both sides to exist before it can tie them together.
  for (qiv_section& from : input.sections()) {
    spec.sections.push_back({std::string{from.name},
                             from.flags,
                             section_contents(input, from.name),
                             {},
                             from.vma,
                             from.alignment_power});
  }
  ObjectBuilder builder{spec, aout_emx_target};
  qiv_file& output = builder.file();
  // The flags decide which magic number is written; without the write-protected flag, a 0410 input
  // would not come out as 0410.
  output.flags |= input.flags;
  for (qiv_section& from : input.sections()) {
    qiv_section& to = builder.section(from.name);
    // This keeps the address taken from the input, such as 0x1020 for the text of a 0314 file.
    to.vma_fixed = true;
    // The symbols and relocations still name sections of the input. This link leads from those to
    // the sections being written, so it is set for every section before finish() runs.
    from.output_section = &to;
    output.target->_copy_private_section_data(input, from, output, to);
    // When the outer vector grows it moves the inner ones, whose elements stay where they are in
    // memory, so the tables given to earlier sections remain valid.
    qiv_set_reloc(output, to, relocs.emplace_back(qiv_read_relocs(input, from, symbols).value()));
  }
  qiv_set_symtab(output, symbols);
  return builder.finish().value();
}

TEST(AoutObject, EachMagicIsReadAndCopiedByteForByte) {
  // Also used as a mask below: only these two flags are compared, so others that the reader sets
  // do not matter.
  constexpr qiv_file_flags paged = QIV_FILE_DEMAND_PAGED | QIV_FILE_WRITE_PROTECTED_TEXT;
  // The rows differ in where the data goes. For 0407 it follows the text at once, at 0x18; for
  // 0410 it moves up to the next page, 0x1000. The text of 0413 fills a page, 0x10000 to 0x11000.
  // The text of 0314 begins 0x20 bytes into its page, the size of the header, and 0x1020 + 0xfe0
  // ends at 0x2000.
  const Magic magics[] = {{0407, 0x18, 0, 0x18, {}},
                          {0410, 0x18, 0, 0x1000, QIV_FILE_WRITE_PROTECTED_TEXT},
                          {0413, 0x1000, 0x10000, 0x11000, paged},
                          {0314, 0xfe0, 0x1020, 0x2000, paged}};
  for (const Magic& magic : magics) {
    // The trace prints the number in decimal, so a failure for 0407 is shown under 263.
    SCOPED_TRACE(magic.number);
    const AoutFile source = with_every_kind(magic);
    const OwnedFile file = open_object(source.bytes());
    EXPECT_EQ(file->target->name, "a.out-emx");
    EXPECT_EQ(file->flags & paged, magic.flags);
    EXPECT_EQ(section_named(*file, ".text").vma, magic.text_address);
    EXPECT_EQ(section_contents(*file, ".text"), source.text);
    EXPECT_EQ(section_contents(*file, ".data"), source.data);
    // Addresses have become offsets into sections again, in hexadecimal: "sd", stored as the data
    // address plus 10, is .data+a. The list has the same order as the symbols in with_every_kind.
    EXPECT_EQ(describe_symbols(*file),
              (Lines{"U und *UND*+0",  "C com *COM*+8",    "a abs *ABS*+7",   "T text .text+1",
                     "d data .data+2", "B bss .bss+3",     "I alias *IND*+0", "U real *UND*+0",
                     "w wu *UND*+0",   "W wa *ABS*+4",     "W wt .text+5",    "W wd .data+6",
                     "W wb .bss+7",    "a sa *ABS*+8",     "T st .text+9",    "d sd .data+a",
                     "B sb .bss+b",    "? beware *ABS*+0", "U gets *UND*+0",  "e e *ABS*+1",
                     "E E *ABS*+2",    "X x *ABS*+3",      "X X *ABS*+4",     "?  .text+c"}));
    EXPECT_EQ(describe_relocs(*file),
              (Lines{".text+0 DISP32 und", ".text+4 32 .data", ".text+8 32 wt", ".text+c 16 alias",
                     ".data+0 32 .bss", ".data+4 DISP32 *ABS*", ".data+8 BASE32 data"}));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two files of more than 4096
    // bytes each.
    EXPECT_TRUE(copy_of(*file) == source.bytes());
  }
}

// Writes 5 bytes of text, 3 of data and 0x2000 of bss under different flags, and checks the sizes
// in the header and the place of the data in the file. Plain files pad the text to 8, so the data
// begins at 32 + 8 = 40. Paged ones pad text and data to 0x1000, and the data's padding of 0xffd
// bytes already covers part of the bss, which leaves 0x2000 - 0xffd = 0x1003 for the header.
TEST(AoutObject, Layouts) {
  const struct {
    qiv_file_flags flags;
    // With the header counted as part of the text, the data begins at file offset 0x1000; without
    // it, the text begins at 0x400 and the data at 0x1400.
    bool header_in_text;
    std::string header;  // magic, text, data, bss
    size_t data_position, file_size;
  } cases[] = {
      {{}, false, words({0407, 8, 3, 0x2000}), 40, 43},
      {QIV_FILE_WRITE_PROTECTED_TEXT, false, words({0410, 8, 4, 0x2000}), 40, 44},
      {QIV_FILE_DEMAND_PAGED, false, words({0413, 0x1000, 0x1000, 0x1003}), 0x1400, 0x2400},
      {QIV_FILE_DEMAND_PAGED, true, words({0314, 0x1000, 0x1000, 0x1003}), 0x1000, 0x2000},
  };
  for (const auto& [flags, header_in_text, header, data_position, file_size] : cases) {
    // No architecture is set.
    const Scratch scratch;
    OwnedFile file{qiv_openw(scratch.path("f"), "a.out-emx")};
    ASSERT_TRUE(qiv_set_format(*file, qiv_format::object));
    file->flags |= flags;
    // The last two cases have the same flags, so only the subformat separates 0314 from 0413.
    if (header_in_text) aout_data_of(*file).subformat = aout_subformat::q_magic;
    qiv_make_section_with_flags(*file, ".text", code_flags)->size = 5;
    // The bss is made before the data, yet the header must give the data's size first: the layout
    // goes by what a section is, not by the order of creation.
    qiv_make_section_with_flags(*file, ".bss", bss_flags)->size = 0x2000;
    qiv_section& data = *qiv_make_section_with_flags(*file, ".data", data_flags);
    data.size = 3;
    ASSERT_TRUE(qiv_set_section_contents(*file, data, util::as_bytes("abc")));
    // Closing is what completes the file, so it comes before the bytes are read back. The handle
    // is moved away and must not be used afterwards.
    ASSERT_TRUE(qiv_close(std::move(file)));
    const std::string bytes = scratch.read("f");
    EXPECT_EQ(to_hex(bytes.substr(0, 16)), to_hex(header));
    EXPECT_EQ(bytes.find("abc"), data_position);
    EXPECT_EQ(bytes.size(), file_size);
    // The section comes back with its padding, up to 0x1000 bytes, so only the first three are
    // compared.
    EXPECT_EQ(section_contents(*open_object(bytes), ".data").substr(0, 3), "abc");
  }
}

// The extra section has no size of its own in the header. It can be written only where the padding
// of paged text leaves room, that is, at an address within the text's page.
TEST(AoutObject, AFourthSectionFitsOnlyBehindPagedText) {
  LibraryReports reports;
  const auto write = [](qiv_file_flags flags, qiv_vma address) {
    ObjectBuilder builder{{.sections = {{".text", code_flags, "code"},
                                        {".data", data_flags, "data", {}, 0x8000},
                                        {".rodata", code_flags, "const", {}, address}},
                           .symbols = {{"c", ".rodata", 1}}},
                          aout_emx_target};
    builder.file().flags |= flags;
    // Holds the data at 0x8000, clear of both addresses tried for .rodata.
    builder.section(".data").vma_fixed = true;
    return builder.finish();
  };
  // Paged text for address 0 begins at file offset 0x400, so address 0x10 lands at 0x410. The 4
  // bytes of text are padded to 0x1000, so address 0x1000 is just past the end and is refused.
  // Without paging there is no such padding, and even 0x10 fails.
  EXPECT_EQ(write(QIV_FILE_DEMAND_PAGED, 0x10).value().find("const"), 0x410U);
  EXPECT_FALSE(write(QIV_FILE_DEMAND_PAGED, 0x1000));
  EXPECT_FALSE(write({}, 0x10));
  // The error is that of the last write; the message list below covers both failures, with one
  // line for each.
  EXPECT_EQ(qiv_get_error(), qiv_error::nonrepresentable_section);
  EXPECT_EQ(reports.take(),
            Lines(2, "test.o: can not represent section `.rodata' in a.out object file format"));
}

TEST(AoutObject, TakesSymbolsAndRelocationsOfAnotherFormat) {
  const OwnedFile coff = open_object(
      build_object({.sections = {{".text", code_flags, "12345678", {{4, QIV_RELOC_32_PCREL, "u"}}}},
                    .symbols = {{"d", ".text", 1}, {"c", ".text", 2}, {"u", "*UND*"}}}));
  const std::vector<qiv_symbol*> symbols = qiv_read_symbols(*coff).value();
  // Assignment drops the flags that the symbol was read with, while the next line adds to them.
  // The changes are made to the symbols of the open file, and the copy taken from it shows them in
  // the stored types 04 and 17.
  symbols[0]->flags = QIV_SYMBOL_DEBUGGING;
  symbols[1]->flags |= QIV_SYMBOL_CONSTRUCTOR;
  const std::string bytes = copy_object(*coff, aout_emx_target);
  EXPECT_EQ(stored_symbols(bytes), (Lines{"d 04 1", "c 17 2", "u 01 0"}));
  // The header takes 32 bytes and the text 8, so the first relocation entry is at 40: address 4,
  // index 2 for "u", and bits 0d, which are pc-relative (01), four bytes long (04) and external
  // (08).
  EXPECT_EQ(to_hex(bytes.substr(40, 8)), "04 00 00 00 02 00 00 0d");
}

// An OMAGIC a.out file as a linker reads it, without the library: its layout, from the header, and
// its relocation entries as they stand, each with the place of its field in the file's own layout.
struct OmagicFile {
  // Masks for the top byte of an entry's second word. The two length bits hold the power of two of
  // the field's size, so 0x04 there means 2, a field of 4 bytes.
  static constexpr uint8_t pcrel = 0x01, length_bits = 0x06, long_length = 0x04, external = 0x08;

  struct entry {
    uint32_t address;  // of the field: the data's entries count from the start of the data
    uint8_t bits;
    uint32_t index;  // of a symbol, or the section's type
    uint32_t field;
  };

  // Everything after the header is found by adding up sizes: 32 bytes of header, text, data, the
  // text's relocations, the data's relocations, symbols, strings. The header words used are 1 and
  // 2 for text and data, 4 for the symbols, and 6 and 7 for the two relocation tables, all in
  // bytes.
  explicit OmagicFile(const std::string& bytes) : file{util::as_bytes(bytes)} {
    const auto header = [&](size_t word) { return file.at(4 * word).u32(); };
    text = header(1);
    data = header(2);
    const uint32_t text_relocs = header(6), data_relocs = header(7);
    symbols = 32 + text + data + text_relocs + data_relocs;
    strings = symbols + header(4);
    util::ByteReader in = file.at(32 + text + data);
    // The two tables adjoin and are read as one run of 8-byte entries. An entry at or past
    // text_relocs belongs to the data, so the size of the text is added: with 12 bytes of text,
    // address 4 in the data's table becomes 16.
    for (uint32_t at = 0; at < text_relocs + data_relocs; at += 8) {
      const uint32_t address = in.u32() + (at < text_relocs ? 0 : text);
      // The low 24 bits are the index and the top 8 the flags: the bytes 02 00 00 0d give index 2
      // and bits 0x0d.
      const uint32_t index_and_bits = in.u32();
      entries.push_back({address, static_cast<uint8_t>(index_and_bits >> 24),
                         index_and_bits & 0xffffff, file.at(32 + address).u32()});
    }
  }

  // "text+1", with the names of the sections written with `prefix` in front.
  std::string place(uint32_t address, std::string_view prefix) const {
    // An address equal to the end of a segment counts as the start of the next one: with 12 bytes
    // of text, 12 is "data+0". Nothing bounds the bss, so an address past its end is still given
    // as "bss+".
    if (address < text) return util::format("%stext+%x", prefix, address);
    return address < text + data ? util::format("%sdata+%x", prefix, address - text)
                                 : util::format("%sbss+%x", prefix, address - text - data);
  }

  util::ByteReader file;
  // The first two are sizes in bytes, and the last two are offsets from the start of the file.
  uint32_t text = 0, data = 0, symbols = 0, strings = 0;
  std::vector<entry> entries;
};

// "text+1 data+c": where each 32-bit absolute relocation of an OMAGIC file lies, and the address
// that it gives the field, read from the entries, the fields and the symbols as a linker would.
Lines absolute_reloc_targets(const std::string& bytes) {
  // An entry with one of these bits set is not a plain address and is skipped, as are pc-relative
  // ones and those of other lengths.
  constexpr uint8_t special_kinds = 0x70;
  const OmagicFile file{bytes};
  Lines lines;
  for (const OmagicFile::entry& entry : file.entries) {
    if ((entry.bits & (OmagicFile::pcrel | special_kinds)) != 0 ||
        (entry.bits & OmagicFile::length_bits) != OmagicFile::long_length) {
      continue;
    }
    // Without the external bit the field already holds the full address. With it, the field holds
    // only an addend, and the symbol's value, at byte 8 of its 12-byte entry, is added. An
    // undefined symbol has no address to add, so this suits only input whose absolute references
    // are to symbols it defines.
    uint32_t target = entry.field;
    if ((entry.bits & OmagicFile::external) != 0) {
      target += file.file.at(file.symbols + 12 * entry.index + 8).u32();
    }
    lines.push_back(file.place(entry.address, "") + " " + file.place(target, ""));
  }
  return lines;
}

// The four integers take 16 bytes, so "p" is at data+10 and "q" at data+14 in hexadecimal. "v" is
// the fourth integer, data+c, and must be reached both from the code at text+7 and through "p";
// "b" is the second, data+4.
TEST(AoutObject, ACopyReachesWhatTheOriginalReached) {
  const OwnedFile coff =
      open_object(compile_to_object("int a = 1, b = 2, c = 3, v = 4;\n"
                                    "int *p = &v;\n"
                                    "int *q = &b;\n"
                                    "int get(void) { return v + c; }\n",
                                    {"-O1", "-fno-addrsig"}));
  // The function is 12 bytes long, so the data begins at 12.
  EXPECT_EQ(absolute_reloc_targets(copy_object(*coff, aout_emx_target)),
            (Lines{"text+1 data+8", "text+7 data+c", "data+10 data+c", "data+14 data+4"}));
}

// The object with each relocation against a symbol named in `moves` made against the section
// symbol named beside it, as an assembler names a local label. Each symbol must begin its section,
// so that the fields keep their meaning.
std::string relocs_against_sections(const std::string& coff,
                                    const std::map<std::string, std::string>& moves) {
  constexpr size_t header_size = 20, section_header_size = 40, symbol_size = 18, reloc_size = 10;
  const util::ByteReader file{util::as_bytes(coff)};
  // The file header holds the position of the symbol table at byte 8 and its number of entries at
  // 12.
  const uint32_t symbols = file.at(8).u32(), symbol_count = file.at(12).u32();
  std::map<std::string, uint32_t> index_of;
  // Relocations count auxiliary entries as well, so the index must step over them: byte 17 of a
  // symbol says how many follow it. A symbol 3 with one auxiliary entry is followed by symbol 5.
  for (uint32_t index = 0; index < symbol_count;) {
    util::ByteReader entry = file.at(symbols + symbol_size * index);
    const std::string name{entry.padded_string(8)};
    if (moves.contains(name)) {
      // If the symbol were at offset 4, the field would lack those 4 bytes once the relocation
      // named the section. EXPECT is used since ASSERT cannot return from a function that gives
      // back a string.
      EXPECT_EQ(entry.u32(), 0U) << name << " does not begin its section";
    }
    index_of[name] = index;
    index += 1 + file.at(symbols + symbol_size * index + 17).u8();
  }
  // Changes go into this copy while the loops read the untouched input, so a relocation moved to
  // one name is not moved again by a second pair that starts from that name.
  std::string moved = coff;
  // The section headers follow the optional header, whose size is at byte 16 and may be 0.
  const size_t sections = header_size + file.at(16).u16();
  for (uint16_t section = 0; section < file.at(2).u16(); ++section) {
    const size_t at = sections + section_header_size * section;
    const uint32_t relocs = file.at(at + 24).u32();
    for (uint16_t n = 0; n < file.at(at + 32).u16(); ++n) {
      const size_t symbol_field = relocs + reloc_size * n + 4;
      for (const auto& [from, to] : moves) {
        // at() throws for a name that is not in the symbol table, so a misspelt name cannot pass
        // as a relocation left alone.
        if (file.at(symbol_field).u32() == index_of.at(from)) {
          moved = with_word(moved, symbol_field, index_of.at(to));
        }
      }
    }
  }
  return moved;
}

// An assembler names its local labels through the symbols of their sections, which the copy names
// in turn, so that their addresses in the a.out layout reach the fields.
TEST(AoutObject, ACopyReachesWhatTheOriginalReachedThroughItsSections) {
  // "table" must be first in .data and "spare" first in .bss, since the helper insists on offset
  // 0. The offsets of 8 and 4 bytes in "p" and "q" are then kept in the fields alone.
  const std::string coff =
      relocs_against_sections(compile_to_object("static int table[4] = {1, 2, 3, 4};\n"
                                                "static int spare[2];\n"
                                                "int *p = &table[2];\n"
                                                "int *q = &spare[1];\n"
                                                "int get(int i) { return table[i] + spare[1]; }\n",
                                                {"-O1", "-fno-addrsig"}),
                              {{"_table", ".data"}, {"_spare", ".bss"}});
  const std::string aout = copy_object(*open_object(coff), aout_emx_target);
  EXPECT_EQ(absolute_reloc_targets(aout),
            (Lines{"text+5 bss+4", "text+c data+0", "data+10 data+8", "data+14 bss+4"}));
  // A file that already has the a.out layout must come through another copy unchanged, which would
  // fail if the section addresses were added to the fields twice.
  EXPECT_EQ(copy_object(*open_object(aout), aout_emx_target), aout);
}

// A copy back to COFF says in COFF's own numbers what each relocation does, and, as an object must,
// counts from sections at address 0. An object without relocations has the layout of an executable
// at address 0, but an OMAGIC file is a relocatable object, and so is its copy.
TEST(AoutObject, ACopyBackToCoffIsTheObjectThatWasCopied) {
  constexpr uint32_t executable_image = 0x0002;
  // The first object has absolute and pc-relative references, to its own symbols and to an
  // undefined one. The second has no relocations at all, so nothing but the magic number marks its
  // a.out copy as an object.
  const std::string objects[] = {
      relocs_against_sections(compile_to_object("static int table[4] = {1, 2, 3, 4};\n"
                                                "int *p = &table[2];\n"
                                                "int g(void);\n"
                                                "int f(void);\n"
                                                "int (*x)(void) = f;\n"
                                                "int f(void) { return (int)x + g() + table[1]; }\n",
                                                {"-O1", "-fno-addrsig"}),
                              {{"_table", ".data"}}),
      compile_to_object("int a = 1;\n"
                        "int b[2];\n"
                        "int twice(int x) { return 2 * x; }\n",
                        {"-O1", "-fno-addrsig"}),
  };
  for (const std::string& coff : objects) {
    const std::string aout = copy_object(*open_object(coff), aout_emx_target);
    const OwnedFile middle = open_object(aout);
    EXPECT_FALSE(middle->flags.has(QIV_FILE_EXECUTABLE));
    const std::string back = copy_object(*middle, pe_i386_target);
    const OutsideView original = view_from_outside(coff), copy = view_from_outside(back);
    EXPECT_EQ(copy.relocs, original.relocs);
    EXPECT_EQ(copy.header.number("OptionalHeaderSize"), 0U);
    EXPECT_EQ(copy.header.number("Characteristics") & executable_image, 0U);
    for (const Fields& section : copy.sections) {
      EXPECT_EQ(section.number("VirtualAddress"), 0U) << section.text("Name");
    }
    const OwnedFile from = open_object(coff), to = open_object(back);
    for (const std::string_view name : {".text", ".data"}) {
      // The a.out step may have padded a section, so the comparison stops at the original's size.
      // The names "from" and "to" are the object at the start and the one after both copies.
      EXPECT_EQ(to_hex(section_contents(*to, name).substr(0, section_named(*from, name).size)),
                to_hex(section_contents(*from, name)))
          << name;
    }
  }
}

// The copy puts the data on a page of its own, so that each field that names the data or the bss
// must move with it.
TEST(AoutObject, AFieldThatNamesASegmentMovesWithIt) {
  constexpr uint32_t page = 0x1000;
  const AoutFile source{.text = words({0x0c, 0}),     // the data's second word
                        .data = words({0x10, 0x55}),  // the bss
                        .bss = 4,
                        .text_relocs = {{0, N_DATA, local32}},
                        .data_relocs = {{0, N_BSS, local32}}};
  const OwnedFile file = open_object(source.bytes());
  // Setting the flag on the input turns the copy into a 0410 file, which is what moves the data to
  // a new page.
  file->flags |= QIV_FILE_WRITE_PROTECTED_TEXT;
  const std::string copy = copy_object(*file, aout_emx_target);
  const util::ByteReader bytes{util::as_bytes(copy)};
  EXPECT_EQ(bytes.at(0).u32(), 0410U);
  EXPECT_EQ(bytes.at(32).u32(), page + 4);
  // File offset 40 is the first word of the data: 32 bytes of header and 8 of text.
  EXPECT_EQ(bytes.at(40).u32(), page + 8);
  EXPECT_EQ(copy_object(*open_object(copy), aout_emx_target), copy);
}

// What each relocation of a COFF object refers to, read from its entries, fields and symbols as a
// linker would: "place kind target", such as ".text+35 pc _malloc+0" or ".data+4 abs .data+8". A
// pc-relative field means its target less the end of the field, an absolute one its target.
Lines coff_references(const std::string& bytes) {
  constexpr size_t header_size = 20, section_header_size = 40, symbol_size = 18, reloc_size = 10;
  constexpr uint16_t dir32 = 6, rel32 = 20;
  const util::ByteReader file{util::as_bytes(bytes)};
  // The string table follows the symbols directly, and offsets into it count from its own start.
  const uint32_t symbols = file.at(8).u32(), strings = symbols + symbol_size * file.at(12).u32();
  const size_t sections = header_size + file.at(16).u16();
  const auto section_name = [&](uint32_t number) {
    // Section numbers begin at 1 because 0 marks an undefined symbol, hence the subtraction.
    return std::string{file.at(sections + section_header_size * (number - 1)).padded_string(8)};
  };
  const auto target = [&](uint32_t index, uint32_t field) {
    util::ByteReader entry = file.at(symbols + symbol_size * index);
    std::string name{entry.padded_string(8)};
    // A name longer than 8 bytes is stored as four zero bytes and an offset into the string table,
    // so it reads as empty here and the offset is taken from byte 4.
    if (name.empty()) {
      name = file.at(strings + file.at(symbols + symbol_size * index + 4).u32()).c_string();
    }
    // Reading the name has moved the reader on by 8 bytes, to the value and then the section
    // number. A positive number names a section, 0 an undefined symbol, whose value is left out,
    // and a negative one gives "*ABS*".
    const uint32_t value = entry.u32();
    const int16_t number = entry.s16();
    if (number > 0) return util::format("%s+%x", section_name(number), value + field);
    return util::format("%s+%x", number == 0 ? name : "*ABS*", (number == 0 ? 0 : value) + field);
  };
  Lines lines;
  for (uint16_t section = 1; section <= file.at(2).u16(); ++section) {
    util::ByteReader header = file.at(sections + section_header_size * (section - 1) + 20);
    const uint32_t contents = header.u32(), relocs = header.u32();
    // Skips the position of the line numbers, which lies between that of the relocations and their
    // count.
    header.u32();
    const uint16_t count = header.u16();
    // The three reads in the body, 4 + 4 + 2 bytes, are what move the loop on. A section without
    // relocations has a count of 0 and gives no lines.
    for (util::ByteReader in = file.at(relocs); in.position() < relocs + reloc_size * count;) {
      const uint32_t address = in.u32(), index = in.u32();
      const uint16_t type = in.u16();
      // A type other than these two appears as its number, which no line of aout_references can
      // match.
      const std::string kind = type == rel32   ? "pc"
                               : type == dir32 ? "abs"
                                               : util::format("%d", type);
      lines.push_back(util::format("%s+%x %s %s", section_name(section), address, kind,
                                   target(index, file.at(contents + address).u32())));
    }
  }
  return lines;
}

// The same of an OMAGIC a.out file. A pc-relative field counts from the start of the text, so it
// means its target less the end of the field in the file's own layout.
Lines aout_references(const std::string& bytes) {
  // The mask leaves out bit 0x01, which marks an external symbol, so types 0x02 and 0x03 both
  // count as absolute.
  constexpr uint8_t type_bits = 0x1e, undefined = 0, absolute = 2;
  const OmagicFile file{bytes};
  const auto place = [&](uint32_t address) { return file.place(address, "."); };
  Lines lines;
  for (const OmagicFile::entry& entry : file.entries) {
    EXPECT_EQ(entry.bits & OmagicFile::length_bits, OmagicFile::long_length);
    const bool is_relative = (entry.bits & OmagicFile::pcrel) != 0;
    // The sum wraps at 32 bits. For a call at text+35 to an undefined symbol the field is
    // 0xffffffc7, and adding 0x35 + 4 gives 0, printed as "+0" just as for COFF.
    const uint32_t value = entry.field + (is_relative ? entry.address + 4 : 0);
    std::string target = place(value);
    if ((entry.bits & OmagicFile::external) != 0) {
      util::ByteReader symbol = file.file.at(file.symbols + 12 * entry.index);
      const std::string name{file.file.at(file.strings + symbol.u32()).c_string()};
      const uint8_t type = symbol.u8() & type_bits;
      // Skips the one-byte and two-byte fields between a symbol's type and its value.
      symbol.skip(3);
      const uint32_t address_of_symbol = symbol.u32();
      // A defined symbol's value is an address in the whole file's layout, so the sum goes through
      // place() to find its section. An undefined one has no address and is printed by name.
      target = type == undefined  ? util::format("%s+%x", name, value)
               : type == absolute ? util::format("*ABS*+%x", address_of_symbol + value)
                                  : place(address_of_symbol + value);
    } else if (entry.index == absolute) {
      target = util::format("*ABS*+%x", value);
    }
    lines.push_back(place(entry.address) + (is_relative ? " pc " : " abs ") + target);
  }
  return lines;
}

// A COFF displacement counts from the end of its field and an a.out one from the start of the text,
// so the copy changes the field, and the copy back changes it back.
TEST(AoutObject, ACopyRefersToWhatTheOriginalReferredTo) {
  const Command flags{"-O1", "-fno-addrsig"};
  const std::string objects[] = {
      // As an allocator does: calls out, and a pointer in the data to the bss.
      compile_to_object("void *malloc(unsigned);\n"
                        "void free(void *);\n"
                        "void exit(int);\n"
                        "static int count;\n"
                        "int *counter = &count;\n"
                        "void *get(unsigned n) { void *p = malloc(n); if (!p) exit(1); ++count; "
                        "return p; }\n"
                        "void put(void *p) { free(p); --*counter; }\n",
                        flags),
      // Calls to a function of its own and to one of another file, and a pointer to that one.
      compile_to_object("int g(int);\n"
                        "static int table[4] = {1, 2, 3, 4};\n"
                        "void set(int i) { table[i] = i; }\n"
                        "int (*h)(int) = g;\n"
                        "__attribute__((noinline)) int f(int i) { return g(table[i]) + h(i); }\n"
                        "int k(int i) { return f(i) + g(i); }\n",
                        flags),
      // Displacements in the data, which a.out puts behind the text.
      build_object({.sections = {{".text", code_flags, "12345678"},
                                 {".data",
                                  data_flags,
                                  std::string(12, '\0'),
                                  {{4, QIV_RELOC_32_PCREL, "u"}, {8, QIV_RELOC_32_PCREL, "d"}}}},
                    .symbols = {{"d", ".text", 3}, {"u", "*UND*"}}}),
  };
  // Both readers use the same notation, so the a.out copy can be compared with the COFF original
  // line by line. The contents are checked after the way back, since in between the fields differ.
  for (const std::string& coff : objects) {
    const Lines original = coff_references(coff);
    const std::string aout = copy_object(*open_object(coff), aout_emx_target);
    EXPECT_EQ(aout_references(aout), original);
    const std::string back = copy_object(*open_object(aout), pe_i386_target);
    EXPECT_EQ(coff_references(back), original);
    const OwnedFile from = open_object(coff), to = open_object(back);
    for (const std::string_view name : {".text", ".data"}) {
      EXPECT_EQ(to_hex(section_contents(*to, name).substr(0, section_named(*from, name).size)),
                to_hex(section_contents(*from, name)))
          << name;
    }
  }
}

TEST(AoutObject, RefusesRelocationsThatItCannotWrite) {
  LibraryReports reports;
  // Builds a sound object with one relocation, lets the caller spoil it, and returns the error of
  // writing it. The error is read straight after the failure, before another call can replace it.
  const auto error_with = [](auto change) {
    ObjectBuilder builder{{.sections = {{".text", code_flags, "1234", {{0, QIV_RELOC_32, "u"}}}},
                           .symbols = {{"u", "*UND*"}}},
                          aout_emx_target};
    change(*builder.section(".text").out_relocs[0]);
    return builder.finish() ? qiv_error::no_error : qiv_get_error();
  };
  // Static, so that the lambda below can take its address without a capture and the relocation's
  // pointer stays valid while the file is written.
  static constexpr reloc_howto three_bytes{.size_code = reloc_size_code::three_bytes};
  EXPECT_EQ(error_with([](qiv_reloc& reloc) { reloc.howto = &three_bytes; }), qiv_error::bad_value);
  EXPECT_EQ(error_with([](qiv_reloc& reloc) { reloc.howto = nullptr; }),
            qiv_error::invalid_operation);
  EXPECT_EQ(reports.take(), (Lines{"test.o: unsupported AOUT relocation size: 3",
                                   "test.o: attempt to write out unknown reloc type"}));

  qiv_buffer table;
  // The index field has 24 bits, so 0xffffff is the largest that fits and 1 << 24 is the first
  // that does not.
  EXPECT_FALSE(aout_append_reloc(*open_object(AoutFile{}.bytes()), {.index = 1 << 24}, table));
  EXPECT_EQ(qiv_get_error(), qiv_error::file_too_big);
}

TEST(AoutObject, KnowsItsMachinesAndRelocations) {
  const ObjectBuilder builder{{}, aout_emx_target};
  qiv_file& file = builder.file();
  EXPECT_FALSE(qiv_set_arch_mach(file, qiv_architecture::i386, qiv_mach_x86_64));
  EXPECT_TRUE(qiv_set_arch_mach(file, qiv_architecture::i386, qiv_mach_i386));
  EXPECT_EQ(qiv_reloc_type_lookup(file, QIV_RELOC_CTOR)->name, "32");
  // The lookup by code and the one by name lead to different entries for a 32-bit displacement:
  // only the first has a special function.
  EXPECT_NE(qiv_reloc_type_lookup(file, QIV_RELOC_32_PCREL)->special_function, nullptr);
  EXPECT_EQ(qiv_reloc_name_lookup(file, "disp32")->special_function, nullptr);
  EXPECT_EQ(qiv_reloc_type_lookup(file, QIV_RELOC_64), nullptr);
  EXPECT_EQ(qiv_reloc_name_lookup(file, ""), nullptr);

  // The entry size selects the set of relocations, so from here on the SPARC codes are found and
  // the displacement that worked above is not. Checks of the standard set must stand before this
  // line.
  aout_data_of(file).reloc_entry_size = aout_ext_reloc_size;
  EXPECT_EQ(qiv_get_reloc_code_name(QIV_RELOC_SPARC_REV32), "QIV_RELOC_SPARC_REV32");
  EXPECT_EQ(qiv_get_reloc_code_name(QIV_RELOC_SPARC_BASE13), "QIV_RELOC_SPARC_BASE13");
  EXPECT_EQ(qiv_reloc_type_lookup(file, QIV_RELOC_SPARC_REV32)->type, 26U);
  EXPECT_EQ(qiv_reloc_type_lookup(file, QIV_RELOC_32_PCREL), nullptr);
  qiv_buffer table;
  ASSERT_TRUE(aout_append_reloc(file, {1, 2, true, 15, 3}, table));
  // Address, index and addend take four, three and four bytes; the byte between index and addend
  // packs the kind above the external bit: 15 << 3 | 1 = 0x79.
  EXPECT_EQ(to_hex(table.bytes()), "01 00 00 00 02 00 00 79 03 00 00 00");
  EXPECT_EQ(aout_decode_reloc(table).kind, 15);
}

TEST(AoutObject, DamagedFiles) {
  using enum qiv_error;
  // The layout gives the offsets below: 32 bytes of header and 4 of text put the relocation at 36,
  // the only symbol at 44 and the strings at 56. The string table is 6 bytes long: its 4-byte
  // length and "f" with its terminator.
  const std::string sound =
      AoutFile{.text = "code", .symbols = {{"f", 5}}, .text_relocs = {{0, 9, extern32}}}.bytes();
  constexpr size_t symbol = 44, strings = 56;
  const auto first_error = [](const std::string& bytes) {
    const OwnedFile file = open_bytes(bytes, &aout_emx_target);
    file->format = qiv_format::object;
    // The steps run in this order and stop at the first that fails, so the error returned is the
    // one that step set.
    const bool is_read = aout_emx_target._check_format.object(*file) && qiv_read_symbols(*file) &&
                         qiv_read_relocs(*file, *file->first_section, {});
    return is_read ? no_error : qiv_get_error();
  };
  // Words at 16 and 24 are the sizes of the symbols and of the text's relocations. The cases for
  // the latter set the former to 0, as the symbols' place depends on the relocation size and they
  // would otherwise be looked for far outside the file. In the last case the offset 6 equals the
  // table's length, the first value out of range.
  const std::pair<std::string, qiv_error> cases[] = {
      {sound, no_error},
      {sound.substr(0, 31), wrong_format},
      {with_word(sound, 0, 0314), wrong_format},
      {with_word(sound, 16, 0xfffffff0), file_truncated},
      {with_word(with_word(sound, 16, 0), 24, 0x7ffffff8), file_truncated},
      {with_word(with_word(sound, 16, 0), 24, 0xfffffff8), file_too_big},
      {with_word(sound, strings, 0xffffffff), file_truncated},
      {with_word(sound, strings, 2), bad_value},
      {with_word(sound, strings, 0), bad_value},
      {with_word(sound, symbol, 6), bad_value},
  };
  LibraryReports reports;
  for (const auto& [bytes, error] : cases) EXPECT_EQ(first_error(bytes), error) << to_hex(bytes);
  EXPECT_EQ(reports.take(), (Lines{"test.o: invalid string offset 4 >= 1",
                                   "test.o: invalid string offset 6 >= 6"}));
  // Index 9 is past the only symbol. That is no error: the relocation is shown against the
  // absolute section.
  EXPECT_EQ(describe_relocs(*open_object(sound)), Lines{".text+0 32 *ABS*"});
  // Offset 1 falls within the table's length word, 05 00 00 00, where the byte is zero, so the
  // name is empty.
  EXPECT_EQ(describe_symbols(*open_object(with_word(with_word(sound, strings, 5), symbol, 1))),
            Lines{"T  .text+0"});
}

TEST(AoutSymbols, ALargeTableGivesItsEntriesAsMinisymbols) {
  // The two counts lie on either side of the switch in form: 41665 symbols come as pointers to
  // full symbols, 41666 as the raw 12-byte entries of the file.
  for (const size_t count : {41665, 41666}) {
    AoutFile source{.symbols = std::vector<AoutSymbol>(count)};
    source.symbols.back() = {"last", 3, 9};
    const OwnedFile file = open_object(source.bytes());
    const qiv_minisymbols mini = file->target->_read_minisymbols(*file, false).value();
    EXPECT_EQ(mini.element_size, count == 41666 ? 12 : sizeof(qiv_symbol*));
    ASSERT_EQ(mini.count(), count);
    // The last element is the one to convert, since a wrong element size would put it furthest
    // from its place. The same call must serve both forms, and the empty symbol is there for it to
    // fill.
    const qiv_symbol* last = file->target->_minisymbol_to_symbol(*file, false, mini[count - 1],
                                                                 *qiv_make_empty_symbol(*file));
    EXPECT_EQ(util::format("%s %d", last->name, last->value), "last 9");
  }
}

TEST(AoutSymbols, StabsAreListedAndGiveSourceLines) {
  const OwnedFile file = open_object(AoutFile{
      .text = std::string(64, '\0'),
      .symbols = {{"/src/", 0x64},
                  {"a.c", 0x64},
                  {"f:F1", 0x24},
                  {"", 0x44, 4, 10, 1},
                  {"/inc/b.h", 0x84, 8},
                  {"", 0x44, 8, 20},
                  {"g:F1", 0x24, 16},
                  {"a.c", 0x84, 16},
                  {"", 0x44, 16, 30},
                  {"other.o", 0x04, 32},
                  {"odd", 0xfb}}}.bytes());
  std::vector<qiv_symbol*> symbols = qiv_read_symbols(*file).value();
  const std::pair<qiv_vma, std::string> cases[] = {{0, "/src/a.c _f 0"},
                                                   {5, "/src/a.c _f 10"},
                                                   {9, "/inc/b.h _f 20"},
                                                   {16, "/src/a.c _g 30"},
                                                   {40, "/src/a.c  0"}};
  for (const auto& [offset, expected] : cases) {
    const auto at = file->target->_find_nearest_line(*file, symbols, *file->first_section, offset);
    EXPECT_EQ(util::format("%s %s %d", at->file_name, at->function_name, at->line), expected);
  }

  const qiv_symbol_information line = file->target->_get_symbol_info(*file, *symbols[3]);
  EXPECT_EQ(util::format("%c %s %d", line.class_letter, line.stab_name, line.stab_description),
            "- SLINE 10");
  // A type without a known name is given as its decimal number: 0xfb is 251.
  EXPECT_EQ(file->target->_get_symbol_info(*file, *symbols.back()).stab_name, "(251)");
  testing::internal::CaptureStdout();
  file->target->_print_symbol(*file, stdout, *symbols[3], qiv_print_style::all);
  // After the section come the description 10 as 000a, the other byte 01, the type 44 and the
  // name, which is empty and leaves the trailing space.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "00000004      d  .text 000a 01 44 ");
}

}  // namespace
}  // namespace qiv
