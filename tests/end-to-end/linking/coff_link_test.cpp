// Objects from `kel` through the library's COFF linker.

#include <gmock/gmock.h>

#include "object-library/formats/coff/targets.h"
#include "tests/support/assemble.h"
#include "tests/support/compile.h"
#include "tests/support/images.h"
#include "tests/support/outside_view.h"

namespace qiv {
namespace {

using namespace tests;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// Gives the bytes of the object file, from a source that must assemble without messages.
std::string object(std::string_view source) { return assemble_cleanly(source).file; }

// Names the inputs a.o, b.o and so on by their place in the list; the expected events and reports
// below rely on these names. Archives get such a name too, so their kind is told by their content.
void add_all(Link& link, const Lines& objects) {
  char letter = 'a';
  for (const std::string& bytes : objects)
    EXPECT_TRUE(link.add(letter++ + std::string{".o"}, bytes));
}

// Expects a link without any event, so a test that provokes one builds its ImageLink itself. An
// empty entry name serves inputs that define no such symbol or have lost it to stripping.
std::string link_program(const Lines& objects, const std::string& entry = "_start") {
  ImageLink link{entry};
  add_all(link, objects);
  const std::string image = link.finish().value();
  EXPECT_THAT(link.events, IsEmpty());
  return image;
}

// Joins the objects into one that can be linked again, and expects no events either.
std::string link_relocatable(const Lines& objects, link_strip_mode strip = link_strip_mode::none) {
  Link link{{.relocatable = true}};
  link.context.strip_mode = strip;
  add_all(link, objects);
  const std::string bytes = link.finish().value();
  EXPECT_THAT(link.events, IsEmpty());
  return bytes;
}

// As the PE format defines it.
void expect_right_checksum(const std::string& image) {
  // Offset 60 holds the position of the PE signature. The checksum lies 88 bytes on: 4 of
  // signature, 20 of file header and 64 into the optional header.
  const size_t field = peek(image, 60) + 88;
  // The field counts as zero in its own sum. The extra zero byte completes the last word of an
  // image of odd size.
  const std::string bytes = poked(image, field, 4, 0) + '\0';
  uint32_t sum = 0;
  for (size_t at = 0; at < image.size(); at += 2) {
    sum += peek(bytes, at, 2);
    // The carry is added back in after each word: 0xffff + 2 is 0x10001, which becomes 2. The sum
    // so stays within 16 bits, and the size is added only at the end, unfolded.
    sum = (sum & 0xffff) + (sum >> 16);
  }
  EXPECT_EQ(peek(image, field), sum + image.size());
}

TEST(CoffLink, RandomProgramsRunToTheirChecksum) {
  // Each program is built twice, once through the assembler and linker under test and once through
  // the outside tools. The code may differ, also by optimization, so what is compared is the
  // result of running it.
  for (const unsigned seed : {1, 2, 3}) {
    const std::string source = csmith_program(seed);
    const std::string image =
        link_program({object(compile_to_assembly(source, {"-O1"})), runtime_object()});
    const std::string expected = link_image({compile_to_object(source), runtime_object()});
    // Storage class 2 is that of an external symbol.
    EXPECT_EQ(view_from_outside(image).symbol("_start").number("StorageClass"), 2U);
    EXPECT_EQ(run_image(image).result, run_image(expected).result) << seed;
    expect_right_checksum(image);
  }
}

// A function in a link-once section, of which one copy is to survive. The returned value tells the
// copies apart. The doubled percent signs are for the formatter.
std::string shared_function(int result) {
  return util::format(R"(.section .text$once,"x"; .linkonce discard
    .def _once; .scl 2; .type 32; .endef
    .globl _once; _once: mov $%d, %%eax; ret
)",
                      result);
}

TEST(CoffLink, EveryKindOfSymbolAndRelocationGetsItsAddress) {
  // The seven words of .data fill 28 bytes, so `local' lies at 28. The second object's .data
  // follows at once: its word is at 28 and _fallback at 32. _hook has a default in that object,
  // while _absent has none and becomes 0.
  const std::string first = object(shared_function(42) + R"(.text
    .globl _start; _start: jmp _once
    .comm _shared, 4
    .weak _hook; .set _hook, _fallback
    .weak _absent
    .data
    .long _shared, _hook, _absent, _once
    .rva _fallback
    .secrel32 _fallback
    .long local + 1
    local:)");
  const std::string second = object(shared_function(7) + R"(.comm _shared, 64
    .data; .long _once; .globl _fallback; _fallback: .byte 1)");
  // The linker writes the places that need a base relocation to this stream, which the test owns
  // and must keep open until the link is finished.
  FILE* base_relocs = std::tmpfile();
  ImageLink link{"_start"};
  link.context.base_reloc_stream = base_relocs;
  add_all(link, {first, second});
  // A power of 2 means an alignment of 4 bytes; the size grows to the larger of the two
  // definitions, 64.
  EXPECT_EQ(link.entry("_shared")->common_info.alignment_power, 2U);
  const std::string image = link.finish().value();
  EXPECT_THAT(link.events, ElementsAre("common _shared meets size 64 in b.o"));
  // The first copy of _once returns 42 and the dropped one 7.
  EXPECT_EQ(run_image(image).result, 42U);
  // Six words hold absolute addresses: four at the start of the first .data, `local + 1' and the
  // one in the second object. The jump, .rva and .secrel32 do not depend on where the image is
  // loaded and add none.
  EXPECT_EQ(std::ftell(base_relocs), 6 * 4);
  std::fclose(base_relocs);

  const OwnedFile file = open_object(image);
  const qiv_vma data = section_named(*file, ".data").vma;
  // b8 2a begins `mov $42,%eax', the only instruction of the surviving copy that tells its place.
  const qiv_vma function =
      section_named(*file, ".text").vma + section_contents(*file, ".text").find("\xb8\x2a");
  // The symbol table of an image gives the offset in the section. Sections start on 4096-byte
  // pages, so the low 12 bits of the address are that offset.
  EXPECT_EQ(view_from_outside(image).symbol("_once").number("Value"), function & 0xfff);
  // In order: _shared at the start of .bss, _hook as _fallback, _absent, _once, then _fallback
  // relative to the image and to its section, `local + 1' as 28 + 1, and the second object's
  // _once.
  EXPECT_EQ(section_contents(*file, ".data").substr(0, 32),
            words({section_named(*file, ".bss").vma, data + 32, 0, function, data + 32 - image_base,
                   32, data + 29, function}));
  EXPECT_EQ(section_named(*file, ".bss").size, 64U);
  const Lines names = view_from_outside(image).symbol_names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "_once"), 1);
}

// A unit with a structure, a function with line numbers, and a variable of the structure's type.
std::string unit_with_debugging(const std::string& name, int member_type = 4) {
  return util::format(R"(.file "the_source_file_of_%1$s.c"
    .def _point; .scl 10; .type 8; .size 4; .endef
    .def _x; .val 0; .scl 8; .type %2$d; .endef
    .def .eos; .val 4; .scl 102; .tag _point; .size 4; .endef
    .text
    .def _%1$s; .val _%1$s; .scl 2; .type 32; .endef
    .globl _%1$s; _%1$s:
    .def .bf; .val .; .scl 101; .line 10; .endef
    .def _%1$s_p; .val 8; .scl 1; .tag _point; .size 4; .type 8; .endef
    .ln 1; nop
    .ln 2; ret
    .def .ef; .val .; .scl 101; .line 3; .endef
    .def _%1$s; .val .; .scl -1; .endef
)",
                      name, member_type);
}

TEST(CoffLink, ARelocatableLinkFirstChangesNothing) {
  // A table gives 2 * 17500 = 35,000 relocations, which fit the 16-bit count of a section header;
  // the 70,000 of two joined tables do not.
  const std::string table = R"(.section .a_long_section_name,"d"
    here: .rept 17500; .long here + 1, _second; .endr
)";
  const Lines objects = {
      object(unit_with_debugging("start") + table + ".data; .weak _w; .long _w; _w: .long 5"),
      object(unit_with_debugging("second") + table + ".text; call _start"),
      object(unit_with_debugging("third", 5))};
  const std::string joined = link_relocatable(objects);
  const OutsideView view = view_from_outside(joined);
  EXPECT_GE(view.relocs.size(), 70'001U);
  const Lines names = view.symbol_names();
  // Three units define the structure, but the first two agree and share one definition. The third
  // has a member of another type and keeps its own.
  EXPECT_EQ(std::count(names.begin(), names.end(), "_point"), 2);

  const Object parts = read_object(joined);
  // Reads a 32-bit field of the entry that follows the symbol. Such fields hold symbol indexes or
  // file offsets, which the linker must renumber when tables are joined and entries dropped.
  const auto aux_word = [&](std::string_view name, size_t offset) {
    return peek(parts.find_symbol(name)->auxiliary, offset);
  };
  // The tag of a variable must follow its structure: that of the second unit leads to the shared
  // definition, that of the third to a later one.
  EXPECT_EQ(aux_word("_second_p", 0), parts.find_symbol("_point")->index);
  EXPECT_GT(aux_word("_third_p", 0), parts.find_symbol("_second")->index);
  // The .bf of the first function points at the .bf of the next, which comes behind the symbol of
  // _second and its one auxiliary entry, hence + 2.
  EXPECT_EQ(aux_word(".bf", 12), parts.find_symbol("_second")->index + 2);
  // The function's entry gives the file offset of its line numbers, and the first of these holds
  // the index of the function's symbol.
  EXPECT_EQ(peek(joined, aux_word("_second", 8)), parts.find_symbol("_second")->index);
  // The value of a file symbol is the index of the next file symbol, so they form a chain.
  EXPECT_EQ(parts.find_symbol("the_source_file_of_start.c")->value,
            parts.find_symbol("the_source_file_of_second.c")->index);

  const OwnedFile direct = open_object(link_program(objects));
  // The second input has lost all its symbols, so its relocations must work without names, and no
  // entry name can be found in it.
  for (const std::string& input : {joined, link_relocatable(objects, link_strip_mode::all)}) {
    const OwnedFile indirect = open_object(link_program({input}, input == joined ? "_start" : ""));
    // An image cuts section names to eight characters, so .a_long_section_name is found as
    // .a_long_. Comparing within EXPECT_TRUE keeps the 280,000 bytes of that section out of a
    // failure message.
    for (const char* name : {".text", ".data", ".a_long_"}) {
      EXPECT_TRUE(section_contents(*indirect, name) == section_contents(*direct, name)) << name;
    }
  }

  const OwnedFile file = open_object(joined);
  std::vector<qiv_symbol*> symbols = qiv_read_symbols(*file).value();
  const auto place = file->target->_find_nearest_line(*file, symbols, section_named(*file, ".text"),
                                                      parts.find_symbol("_second")->value + 1);
  EXPECT_EQ(place.value().function_name, "_second");
  EXPECT_EQ(place->line, 11U);
}

TEST(CoffLink, StrippedFunctionsLoseTheirLinesAndTheSymbolsAreStillFound) {
  Link link{{.relocatable = true}};
  link.context.strip_mode = link_strip_mode::all_but_kept;
  // Only _g is kept. A function has three line entries, one that names its symbol and two for its
  // .ln lines, so a count of 3 shows that those of the stripped _f went with it.
  link.context.kept_names = link.name_set({"_g"});
  add_all(link, {object(unit_with_debugging("f")), object(unit_with_debugging("g"))});
  const OutsideView view = view_from_outside(link.finish().value());
  EXPECT_THAT(view.symbol_names(), ElementsAre("_g"));
  EXPECT_EQ(view.sections.at(0).number("LineNumberCount"), 3U);
}

TEST(CoffLink, RelocationOrdersStaticGlobalsAndDirectives) {
  Link link{{.relocatable = true}};
  link.context.strip_mode = link_strip_mode::all;
  link.context.make_globals_static = true;
  // Numbers in these directives are read as in C: 010 is 8. The heap has a reserve but no commit
  // size, and -aligncomm with nothing behind it must do no harm to the options around it.
  add_all(link, {object(R"(.data; .globl _x, _y; _x: _y: .long 0
    .section .drectve,"yn"; .ascii "-stack 0x200000,010 -attr .data RX -aligncomm: -heap 4096")")});
  // The sections must be laid out before orders can be appended, and the orders must be there
  // before the final link. They add four bytes each behind the word of the input, at offsets 4 and
  // 8.
  link.lay_out();
  for (const char* name : {"_x", "_unknown"}) {
    link.append_order(".data", link_order_type::symbol_reloc, 4).reloc = {
        .code = QIV_RELOC_32, .symbol_name = name, .addend = 9};
  }
  ASSERT_TRUE(link.final_link());
  const pe_optional_header header = pe_data(link.output()).optional_header;
  EXPECT_THAT((std::vector{header.stack_reserve, header.stack_commit, header.heap_reserve}),
              ElementsAre(0x200000, 8, 4096));
  // The R and X of -attr replace what .data would otherwise have had.
  EXPECT_TRUE(
      link.entry("_x")->def_section->flags.has_all(QIV_SECTION_CODE | QIV_SECTION_READONLY));
  EXPECT_THAT(link.events, ElementsAre("unattached _unknown"));
  const OwnedFile file = open_object(link.finish().value());
  // _x stays in spite of the full strip, since the ordered relocation needs it, and becomes
  // static, while _y goes. The addend 9 is stored in the section for the unknown symbol as well.
  EXPECT_THAT(describe_symbols(*file), ElementsAre("d _x .data+0"));
  EXPECT_THAT(describe_relocs(*file), Contains(".data+4 dir32 _x"));
  EXPECT_EQ(section_contents(*file, ".data"), words({0, 9, 9}));
}

// A program that prints the number of the section that holds one of its variables, the variable's
// offset there, as a debugger's tables give them, and the variable's address.
std::string section_reference_program(std::string_view target) {
  // The target is pasted into a string literal of the C program, inside the assembly there, so it
  // may bring directives of its own. The filler keeps the variable from being the first thing in
  // its unit's data. The percent signs are halved twice, by the formatter and by the C compiler. A
  // word goes out through the port lowest byte first.
  return compile_to_object(util::format(R"(int filler[3] = {1, 2, 3};
int target_data = 5;
extern unsigned short number_of_section;
extern unsigned offset_in_section;
__asm__(".data\n.globl _number_of_section\n_number_of_section: .secidx %s\n"
        ".p2align 2\n.globl _offset_in_section\n_offset_in_section: .secrel32 _target_data\n");
static void print(unsigned word) {
  for (int i = 0; i < 4; ++i) __asm__ volatile("outb %%%%al, $0xe9" : : "a"(word >> 8 * i));
}
void start(void) {
  print(number_of_section);
  print(offset_in_section);
  print((unsigned)&target_data);
}
)",
                                        target),
                           {"-O1"});
}

// What it prints must agree with the section table of the image, whichever linker made it.
TEST(CoffLink, ASectionNumberAndAnOffsetFindTheirTarget) {
  const std::string program = section_reference_program("_target_data");
  // The outside linker's image passes through the same checks, which confirms the checks
  // themselves.
  for (const std::string& image : {link_program({program}), link_image({program})}) {
    const std::string printed = run_image(image).output;
    ASSERT_EQ(printed.size(), 12U);
    // Three words of 4 bytes are printed; the last is the address, here made relative to the image
    // like those of the section table.
    const uint32_t address = peek(printed, 8) - image_base;
    uint32_t number = 0, holders = 0;
    for (const Fields& section : view_from_outside(image).sections) {
      // Section numbers start at 1 and count the sections that are skipped below, so this must
      // come before the `continue'.
      ++number;
      const uint32_t start = section.number("VirtualAddress");
      if (address < start || address >= start + section.number("VirtualSize")) continue;
      ++holders;
      EXPECT_EQ(peek(printed, 0), number) << section.text("Name");
      EXPECT_EQ(peek(printed, 4), address - start);
    }
    // Without this, a loop that found no section around the address would pass with nothing
    // compared.
    EXPECT_EQ(holders, 1U);
  }
}

TEST(CoffLink, ASectionNumberOfNoSectionIsRefused) {
  LibraryReports reports;
  ImageLink link{"_start"};
  // The escaped newline reaches the C compiler, so the assembler sees a second directive that
  // makes _nothing weak. A weak symbol may stay undefined, so the error is that of the section
  // number and not of a missing symbol.
  add_all(link, {section_reference_program("_nothing\\n.weak _nothing")});
  EXPECT_FALSE(link.finish());
  EXPECT_THAT(reports.take(), ElementsAre("a.o: secidx relocation at 0 in section `.data' refers "
                                          "to `_nothing', which no section of the output holds"));
}

TEST(CoffLink, StabsAreMerged) {
  const std::string unit = object(R"(.stabs "a.c",100,0,0,f; f: ret)");
  const OwnedFile file = open_object(link_program({unit, unit}, ""));
  // Three entries of 12 bytes are left of the two units: one header for the whole table and the
  // entry of each. The equal strings are stored once, which the search from both ends shows.
  EXPECT_EQ(pe_section_data_of(section_named(*file, ".stab"))->virtual_size, 3 * 12U);
  const std::string strings = section_contents(*file, ".stabstr");
  EXPECT_NE(strings.find("a.c"), std::string::npos);
  EXPECT_EQ(strings.find("a.c"), strings.rfind("a.c"));
}

TEST(CoffLink, TheDriverHearsOfBadReferences) {
  ImageLink link;
  // The call has its opcode at 0 and its operand at 1, the byte is at 5 and the last word at 6.
  // The `e' flag excludes .x from the link, so _gone has lost its section.
  add_all(link, {object("call _missing; .byte _far; .long _gone"),
                 object(R"(.globl _far, _gone; _far: ret; .section .x,"e"; _gone: .byte 0)")});
  // The link itself succeeds; whether such references are fatal is left to the driver. The order
  // of events is checked too, and _gone comes first although its relocation is the last of the
  // three.
  EXPECT_TRUE(link.finish());
  EXPECT_THAT(link.events, ElementsAre("`_gone' referenced in section `.text' of a.o: defined in "
                                       "discarded section `.x' of b.o",
                                       "undefined _missing at a.o(.text+0x1)",
                                       "overflow of 8 against _far at a.o(.text+0x5)"));
}

// The compiler marks every object with the same absolute symbol.
TEST(CoffLink, AnAbsoluteSymbolOfOneValueMayComeFromEveryObject) {
  // The first two objects agree on the value, so nothing is said of them. The third sets another
  // one and is reported as a duplicate, but the link still succeeds.
  ImageLink link{"_start"};
  add_all(link, {object(compile_to_assembly("int f(void) { return 1; }")),
                 object(compile_to_assembly("int f(void); int start(void) { return f(); }")),
                 object(".globl @feat.00; .set @feat.00, 0x11")});
  EXPECT_TRUE(link.finish());
  EXPECT_THAT(link.events, ElementsAre("duplicate @feat.00 in c.o"));
}

TEST(CoffLink, IndexesFromADamagedInputAreChecked) {
  const std::string sound = object(unit_with_debugging("f") + ".weak _w; .long _w");
  const Object parts = read_object(sound);
  // The file header holds the offset of the symbol table at 8 and the number of entries at 12; an
  // entry has 18 bytes, and auxiliary ones count like symbols.
  const auto entry = [&](const ObjectSymbol* symbol) {
    return peek(sound, 8) + 18 * symbol->index;
  };
  const uint32_t count = peek(sound, 12);
  // The first section header follows the 20 bytes of the file header; its relocation offset is at
  // 24 and that of its line numbers at 28.
  const uint32_t relocs = peek(sound, 20 + 24);
  // An index equal to the count is the first one past the table. Index 1 is inside it but belongs
  // to the auxiliary entry of the file symbol. The other rows damage the symbol of a line entry,
  // the number of auxiliary entries of the last symbol, the end of the structure and the default
  // of the weak symbol. Only the relocation indexes come with a report.
  const struct {
    uint32_t offset, size, value;
    std::string report;
  } cases[] = {
      {relocs + 4, 4, count, util::format("a.o: illegal symbol index %d in relocs", count)},
      {relocs + 4, 4, 1, "a.o: illegal symbol index 1 in relocs"},
      {peek(sound, 20 + 28), 4, count, ""},
      {entry(&parts.symbols.back()) + 17, 1, 9, ""},
      {entry(parts.find_symbol("_point")) + 18 + 12, 4, count + 1, ""},
      {entry(parts.find_symbol("_w")) + 18, 4, count, ""},
  };
  for (const auto& damage : cases) {
    LibraryReports reports;
    Link link{{.relocatable = true}};
    // The damage may be noticed on reading the input or only in the final link, and either will
    // do, as long as the error is bad_value.
    EXPECT_FALSE(link.add("a.o", poked(sound, damage.offset, damage.size, damage.value)) &&
                 link.final_link())
        << damage.offset;
    EXPECT_EQ(qiv_get_error(), qiv_error::bad_value);
    EXPECT_EQ(reports.take(), damage.report.empty() ? Lines{} : Lines{damage.report});
  }

  LibraryReports reports;
  ImageLink link;
  // The section is a nop, a ret and one word, six bytes, so 0x100 is far beyond its end.
  EXPECT_FALSE(link.add("a.o", poked(sound, relocs, 4, 0x100)) && link.final_link());
  EXPECT_THAT(reports.take(), ElementsAre("a.o: bad reloc address 0x100 in section `.text'"));

  // Any byte of the tables may be wrong.
  const std::string_view roots[] = {"_f"};
  // Nothing is expected of these links but that they return: many of the changes are harmless,
  // others are refused at any step. From the relocations to the end, a byte takes three values in
  // turn, and odd and even offsets alternate between image and relocatable link.
  for (size_t at = relocs; at < sound.size(); ++at) {
    for (const uint32_t value : {0x01, 0x68, 0xff}) {
      Link any{{.relocatable = at % 2 == 0}};
      any.context.gc_root_symbols = roots;
      // Collection runs between reading and the final link, and only for an input that could be
      // read.
      if (any.add("a.o", poked(sound, at, 1, value)) &&
          any.output().target->_gc_sections(any.output(), any.context)) {
        any.finish();
      }
    }
  }
}

TEST(CoffLink, MembersComeInOnlyForUndefinedSymbols) {
  const Scratch scratch;
  scratch.write("common.o", object(".data; .globl _c; _c: .long 1"));
  scratch.write("needed.o", object(".globl _n; _n: ret"));
  scratch.run_tool({"llvm-lib", "/out:b.lib", "common.o", "needed.o"});
  ImageLink link;
  // The common _c in the first object already serves as its definition, so the library's
  // initialized _c does not bring in its member; _n, which is only called, does. The events come
  // from adding alone, without a final link.
  add_all(link, {object(".comm _c, 4; call _n"), scratch.read("b.lib")});
  EXPECT_THAT(link.events, ElementsAre("member needed.o for _n"));
}

// The descriptor of such a library finds the tables of its DLL through references to section
// symbols, which name no symbol of any member but the sections themselves.
TEST(CoffLink, AnImportLibraryFindsItsTablesThroughSectionReferences) {
  const Scratch scratch;
  scratch.write("foo.def", "LIBRARY foo.dll\nEXPORTS\nbar\nbaz\n");
  scratch.run_tool({"llvm-dlltool", "-m", "i386", "-d", "foo.def", "-l", "foo.lib"});
  ImageLink link{"_start"};
  add_all(link, {compile_to_object("int bar(void), baz(void);"
                                   "int start(void) { return bar() + baz(); }"),
                 scratch.read("foo.lib")});
  const std::string image = link.finish().value();
  // Events for members that were brought in are expected here; only undefined symbols are not.
  EXPECT_THAT(link.events, Not(Contains(testing::StartsWith("undefined"))));
  const std::string imports =
      run_tool({"llvm-readobj", "--coff-imports", scratch.write("a.exe", image)});
  EXPECT_THAT(imports, HasSubstr("Name: foo.dll"));
  EXPECT_THAT(imports, HasSubstr("Symbol: bar (0)"));
  EXPECT_THAT(imports, HasSubstr("Symbol: baz (0)"));
}

// One that no input can place is an undefined symbol like any other.
TEST(CoffLink, AnUnplacedSectionReferenceIsUndefined) {
  constexpr size_t storage_class_field = 16;
  std::string input = object(".long _nowhere");
  // The name has exactly eight characters, so it stands in the symbol entry itself and not in the
  // string table. The search starts at the symbol table, and the name is the first field, so its
  // position is that of the entry.
  const size_t entry = input.find("_nowhere", peek(input, 8));
  // Class 104 marks a reference to a section by name.
  input = poked(input, entry + storage_class_field, 1, 104);
  ImageLink link;
  add_all(link, {input});
  EXPECT_TRUE(link.finish());
  EXPECT_THAT(link.events, ElementsAre("undefined _nowhere at a.o(.text+0x0)"));
}

// An import library in the other common form: its first member points the descriptor at empty
// ".idata$4" and ".idata$5" sections of its own, the stubs after it hold the entries, and the last
// member ends the tables and names the DLL.
std::string library_of_own_empty_tables() {
  const Scratch scratch;
  // The five words are an import descriptor: lookup table, two zeros, DLL name and address table.
  // Both tables are labels at the start of sections without content.
  scratch.write("fooh.o", object(R"(.section .idata$2,"w"; .globl __head_foo; __head_foo:
    .rva lookup_table; .long 0, 0; .rva __foo_iname; .rva address_table
    .section .idata$4,"w"; lookup_table:
    .section .idata$5,"w"; address_table:)"));
  // The members draw each other in: the call of _bar needs this one, its .idata$7 needs __head_foo
  // and so the first member, and that needs __foo_iname and so the last.
  scratch.write("foos1.o", object(R"(.text; .globl _bar; _bar: jmp *__imp__bar
    .section .idata$4,"w"; .rva hint
    .section .idata$5,"w"; .globl __imp__bar; __imp__bar: .rva hint
    .section .idata$6,"w"; hint: .short 0; .asciz "bar"
    .section .idata$7,"w"; .rva __head_foo)"));
  // Five zero words end the list of descriptors, and a zero word ends each of the two tables.
  // These must come behind the entries of the stubs.
  scratch.write("foot.o", object(R"(.section .idata$3,"w"; .fill 5, 4, 0
    .section .idata$4,"w"; .long 0
    .section .idata$5,"w"; .long 0
    .section .idata$7,"w"; .globl __foo_iname; __foo_iname: .asciz "foo.dll")"));
  scratch.run_tool({"llvm-ar", "rc", "foo.a", "fooh.o", "foos1.o", "foot.o"});
  return scratch.read("foo.a");
}

// A driver may leave empty sections out, as these hold nothing.
TEST(CoffLink, EmptySectionsThatADriverLeavesOutStillOpenTheImportTables) {
  ImageLink link{"_start"};
  link.options().leaves_out_empty_sections = true;
  add_all(link, {object(".globl _start; _start: call _bar; ret"), library_of_own_empty_tables()});
  // Addresses are fixed from here on, so the slot can be asked for before the image is written.
  link.lay_out();
  const qiv_vma slot = link.address_of("__imp__bar");
  const std::string image = link.finish().value();
  const Scratch scratch;
  const std::string imports =
      run_tool({"llvm-readobj", "--coff-imports", scratch.write("a.exe", image)});
  EXPECT_THAT(imports, HasSubstr("Name: foo.dll"));
  EXPECT_THAT(imports, HasSubstr("Symbol: bar (0)"));
  // The descriptor names the empty section's label, the slot lies in a stub. Both must be the same
  // address, since an empty section at the head of the group takes no room.
  EXPECT_THAT(imports, HasSubstr(util::format("ImportAddressTableRVA: 0x%X", slot - image_base)));
}

// The address of an empty section is where its group would have had it, and without a group
// nothing has an address there.
TEST(CoffLink, WhatLiesInAnEmptySectionThatHasNoPlaceIsRefused) {
  constexpr std::string_view lonely = ".section .lonely,\"w\"; ";
  const std::string definition = std::string{lonely} + ".globl _lonely; _lonely:";
  // The symbol is reached in three ways: by a relocation from another object, through a local
  // symbol in its own object, and not at all. The last shows that a definition without any
  // reference is refused as well.
  const struct {
    Lines sources;
    const char* report;
  } cases[] = {
      {{".data; .long _lonely", definition},
       "a.o: dir32 relocation at 0 in section `.data' refers to `_lonely' in section `.lonely' of "
       "b.o, which has no place in the output"},
      {{".data; .long lonely;" + std::string{lonely} + "lonely:"},
       "a.o: `lonely' is in section `.lonely', which has no place in the output"},
      {{definition}, "a.o: `_lonely' is in section `.lonely', which has no place in the output"},
  };
  for (const auto& [sources, report] : cases) {
    LibraryReports reports;
    ImageLink link;
    link.options().leaves_out_empty_sections = true;
    Lines objects;
    for (const std::string& source : sources) objects.push_back(object(source));
    add_all(link, objects);
    EXPECT_FALSE(link.finish());
    EXPECT_THAT(reports.take(), ElementsAre(report)) << sources[0];
  }
}

// An image has no header for an empty output section, and its symbols go to the section below.
TEST(CoffLink, SymbolsOfAnEmptyOutputSectionKeepTheirAddresses) {
  // One symbol is global and the other local, and both are also stored in .data, so the table can
  // be checked against the addresses that the code would see.
  const std::string image = link_program({object(R"(.globl _start; _start: ret
    .data; .long _end, end
    .section .end,"w"; .globl _end; _end: end:)")});
  const OutsideView view = view_from_outside(image);
  // .text and .data are left. The symbols get section number 2 and a value counted from the start
  // of .data, which reaches past its contents to the address they had.
  ASSERT_EQ(view.sections.size(), 2U);
  const Fields& data = view.sections[1];
  const uint32_t address = peek(section_contents(*open_object(image), ".data"), 0) - image_base;
  for (const char* name : {"_end", "end"}) {
    EXPECT_EQ(view.symbol(name).number("Section"), 2U) << name;
    EXPECT_EQ(data.number("VirtualAddress") + view.symbol(name).number("Value"), address) << name;
  }
  EXPECT_EQ(peek(section_contents(*open_object(image), ".data"), 4) - image_base, address);
}

TEST(CoffLink, SectionSymbolsOfBigObjectsMayRepeatAndTypesShouldNotChange) {
  std::string big =
      build_object({{{".text", code_flags, "code"}}, {{".text", ".text"}}}, pe_bigobj_i386_target);
  // In this format the offset of the symbol table is at 48 of the header. Section numbers are four
  // bytes wide instead of two, so the storage class is at 18 and not at 16.
  big = poked(big, peek(big, 48) + 18, 1, 104);
  LibraryReports reports;
  Link link;
  // Two inputs with the same section symbol must not count as a duplicate definition. The format
  // is given outright and not left to recognition.
  for (const char* name : {"x.o", "y.o"}) link.add(link.open(name, big, &pe_bigobj_i386_target));
  add_all(link, {object(".def _v; .scl 2; .type 4; .endef; .globl _v; .long _v"),
                 object(".def _v; .scl 2; .type 32; .endef; .globl _v; _v: ret")});
  EXPECT_TRUE(link.finish());
  EXPECT_THAT(link.events, IsEmpty());
  // Type 32 is a function and 4 a plain integer. The change is a warning of the library and no
  // event for the driver.
  EXPECT_THAT(reports.take(),
              ElementsAre("warning: type of symbol `_v' changed from 4 to 32 in b.o"));
}

TEST(CoffLink, InputsAndOutputsOfOtherFormats) {
  const std::string caller = object(".globl _start; _start: mov _value, %eax; ret");
  // The data begins with another word, so reading 42 shows that the symbol's offset of 4 was kept
  // across the formats.
  const std::string foreign =
      build_object({{{".data", data_flags, words({1, 42})}},
                    {{"_value", ".data", 4}, {"_a_local_symbol", ".data", 0, QIV_SYMBOL_LOCAL}}},
                   target_named("a.out-emx"));
  const std::string image = link_program({caller, foreign});
  EXPECT_EQ(run_image(image).result, 42U);
  EXPECT_THAT(view_from_outside(image).symbol_names(), Contains("_a_local_symbol"));

  // A flat binary has no headers, so the file starts with the code: a1 is the load of eax from a
  // fixed address, and the four bytes behind it are that address.
  Link flat{{.target = "binary", .base = 0x100}};
  add_all(flat, {caller, object(".data; .globl _value; _value: .long 0")});
  flat.lay_out();
  const std::string expected = "\xa1" + words({flat.address_of("_value")});
  EXPECT_EQ(flat.finish().value().substr(0, 5), expected);
}

TEST(CoffLink, OnlyLinkOnceSectionsOfOneNameAndKindAreDuplicates) {
  const auto section = [](std::string name) {
    return build_object({{{std::move(name), data_flags, "data"}}});
  };
  Link link;
  // a.o and c.o share both name and kind, so the later one is dropped. b.o has the same function
  // name but another kind, and d.o groups its section by the COFF way, so both stay.
  add_all(link, {section(".zem.linkonce.t.f"), section(".zem.linkonce.d.f"),
                 section(".zem.linkonce.t.f"), object(shared_function(1))});
  Lines discarded;
  for (qiv_file& input : link.context.inputs()) {
    // A dropped section is marked by having the absolute section as its output.
    if (qiv_is_absolute(input.first_section->output_section)) discarded.push_back(input.name);
  }
  EXPECT_THAT(discarded, ElementsAre("c.o"));
  qiv_section& once = *link.entry("_once")->def_section;
  // The group is named after its symbol and not after the section, which is .text$once.
  EXPECT_EQ(pe_i386_target._group_name(*once.owner, once), "_once");
}

TEST(CoffLink, GarbageCollectionKeepsALongChainAndDropsTheRest) {
  // The chain has 100,000 sections, more than the 16-bit section numbers of one object can count,
  // so it is spread over four. Marking must not use the stack for each step, or a chain of this
  // length could exhaust it.
  constexpr int per_object = 25'000;
  Lines objects;
  for (int first = 0; first < 4 * per_object; first += per_object) {
    std::string source;
    for (int i = first; i < first + per_object; ++i) {
      // The jump at the end of one object leads to the first function of the next, so the chain
      // also crosses between inputs, and the last one leads to f100000 in e.o.
      util::format_to(source, ".section .t%d,\"x\"; .globl f%d; f%d: jmp f%d\n", i, i, i, i + 1);
    }
    objects.push_back(object(source));
  }
  objects.push_back(object(R"(.section .end,"x"; .globl f100000; f100000: jmp alias
    .section .default,"x"; .weak alias; alias: .long local
    .section .local,"d"; local: .long 0
    .section .unused,"x"; .globl unused; unused: jmp f0
    .section .rsrc,"d"; .long 0)"));
  // From f0 the chain runs through all four objects to f100000, on through the weak alias and ends
  // at a local symbol. .unused refers to f0, but a reference from a section does not keep that
  // section itself. .rsrc stays although nothing refers to it.
  const std::string_view roots[] = {"f0"};
  ImageLink link;
  link.context.gc_root_symbols = roots;
  link.context.report_removed_sections = true;
  add_all(link, objects);
  LibraryReports reports;
  // Collection must come after all inputs are added, as a section may be needed by a later one.
  // The exact list of reports shows that nothing else was removed.
  EXPECT_TRUE(link.output().target->_gc_sections(link.output(), link.context));
  EXPECT_THAT(reports.take(), ElementsAre("removing unused section '.unused' in file 'e.o'"));
  // A symbol in a removed section is turned into an undefined one, so nothing can be resolved to
  // what is gone.
  EXPECT_TRUE(qiv_is_undefined(link.entry("unused")->def_section));
}

}  // namespace
}  // namespace qiv
