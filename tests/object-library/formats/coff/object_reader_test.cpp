/*
 * Reads COFF objects, plain and big, and checks what the library makes of them against an outside
 * reader, a linker and an emulator. Compiled sources give realistic objects, which are also copied
 * to the other format and back to show that nothing is lost on the way. Objects from the builder
 * have single bytes changed at known offsets, to reach the odd cases and the error paths. Messages
 * are collected by LibraryReports, so a test can check the reports as well as the error. The last
 * tests push damaged bytes through one function that reads everything.
 */
#include <random>

#include "object-library/core/recognition.h"
#include "object-library/formats/coff/relocation_reader.h"
#include "tests/object-library/formats/coff/coff_fixture.h"
#include "tests/support/compile.h"
#include "tests/support/emulator.h"

namespace qiv {
namespace {

using testing::UnorderedElementsAreArray;

// The result of start is 112: twice(3) gives 6, the second call of count gives 2, fallback gives
// 100 and sides gives 4. The template, the inline functions, the weak function and the virtual
// table bring COMDAT sections and weak symbols into the object.
constexpr std::string_view cxx_source = R"(
  template <typename T> T twice(T x) { return x + x; }
  inline int count() { static int calls; return ++calls; }
  __attribute__((weak)) int fallback() { return 100; }
  struct Shape { virtual int sides() { return 4; } };
  extern "C" int start() { Shape s; Shape* p = &s; count(); return twice(3) + count() + fallback() + p->sides(); }
)";

// The source's name takes two auxiliary entries in an object, and one in a big object.
std::string cxx_object() {
  // The length matters: 19 letters pass the 18 bytes of one entry but fit in the 20 of a big
  // object's entry. A shorter name would not test the difference.
  const std::string name = "nineteen_letters.cc";
  const Scratch scratch;
  scratch.write(name, cxx_source);
  scratch.run_tool(clang_command({"-fno-rtti", "-fno-exceptions", "-g", "-c", name, "-oobject"}));
  return scratch.read("object");
}

// The library's view in the words of the outside reader.
void expect_same_view(qiv_file& file, const OutsideView& view) {
  // A mismatch ends only this function, not the test that called it. It has to stop here because
  // the loop uses the section's index in the other list.
  ASSERT_EQ(file.section_count, view.sections.size());
  for (const qiv_section& section : file.sections()) {
    const Fields& fields = view.sections[section.index];
    const uint32_t characteristics = fields.number("Characteristics");
    EXPECT_EQ(section.name, fields.text("Name"));
    EXPECT_EQ(section.size, fields.number("RawDataSize"));
    EXPECT_EQ(section.contents_pos, fields.number("PointerToRawData"));
    // The four bits hold the power plus one: 1 means one byte and 5 means 16 bytes, which is a
    // power of 4.
    EXPECT_EQ(section.alignment_power + 1, characteristics >> 20 & 15);
    EXPECT_EQ(section.flags.has(QIV_SECTION_LINK_ONCE), (characteristics & 0x1000) != 0);
    // The top bit means writable, so a section is read-only when it is clear.
    EXPECT_EQ(section.flags.has(QIV_SECTION_READONLY), characteristics >> 31 == 0);
  }

  const std::vector<qiv_symbol*> symbols = qiv_read_symbols(file).value();
  ASSERT_EQ(symbols.size(), view.symbols.size());
  for (size_t i = 0; i < symbols.size(); ++i) {
    const Fields& fields = view.symbols[i];
    EXPECT_EQ(symbols[i]->name, fields.at(fields.contains("FileName") ? "FileName" : "Name"));
    EXPECT_EQ(symbols[i]->value, fields.number("Value"));
    // Section numbers count from 1, with 0 for undefined and negative numbers for absolute and
    // debugging symbols. The sections that stand for these have index 0, so negative numbers are
    // raised to 0.
    EXPECT_EQ(symbols[i]->section->target_index, std::max<int32_t>(fields.number("Section"), 0));
    EXPECT_EQ(symbols[i]->flags.has(QIV_SYMBOL_WEAK), fields.contains("Linked"));
  }

  // The two readers name the relocation kinds differently, so ours are rewritten before the lists
  // are compared. The spaces around each name keep a symbol that contains the same letters from
  // being changed.
  Lines relocs = describe_relocs(file);
  for (std::string& line : relocs) {
    for (const auto& [ours, theirs] :
         {std::pair{" dir32 ", " DIR32 "}, {" DISP32 ", " REL32 "}, {" secrel32 ", " SECREL "}}) {
      if (const size_t at = line.find(ours); at != line.npos)
        line.replace(at, strlen(ours), theirs);
    }
  }
  EXPECT_EQ(relocs, view.relocs);
}

TEST(CoffReader, ACompilersObjectsReadAsTheyDoOutsideAndSurviveCopying) {
  const std::string sources[] = {cxx_object(), compile_to_object(csmith_program(1), {"-O1", "-g"}),
                                 compile_to_object(stb_source("stb_image"), {"-g"})};
  for (const std::string& original : sources) {
    LibraryReports reports;
    const OutsideView view = view_from_outside(original);
    const OwnedFile file = open_object(original);
    expect_same_view(*file, view);
    const Lines symbols = describe_symbols(*file);

    const std::string big = copy_object(*file, pe_bigobj_i386_target);
    // This copy starts from the big object and not from the original, so anything lost in either
    // direction shows in it.
    const std::string back = copy_object(*open_object(big, &pe_bigobj_i386_target), pe_i386_target);
    for (const auto& [copy, target] :
         {std::pair{big, &pe_bigobj_i386_target}, {back, &pe_i386_target}}) {
      const OwnedFile copied = open_object(copy, target);
      EXPECT_EQ(view_from_outside(copy).relocs, view.relocs);
      // A copy may put the symbols in another order, so only the set of them is compared.
      EXPECT_THAT(describe_symbols(*copied), UnorderedElementsAreArray(symbols));
      for (const qiv_section& section : file->sections()) {
        // A copied section may be longer than the original, but it must begin with the same bytes.
        EXPECT_TRUE(section_contents(*copied, section.name)
                        .starts_with(section_contents(*file, section.name)));
      }
      // The third object is read and copied, but neither linked nor run.
      if (&original == &sources[2]) continue;
      // The first program's result is known from its source. The generated one has no known
      // result, so its original is run and the copies must agree with it.
      const uint32_t expected = &original == &sources[0]
                                    ? 112
                                    : run_image(link_image({original, runtime_object()})).result;
      EXPECT_EQ(run_image(link_image({copy, runtime_object()})).result, expected);
    }
    EXPECT_THAT(reports.take(), IsEmpty());
  }
}

// Each function in a COMDAT section that refuses duplicates, and debugging information in sections
// associated with them.
std::string function_sections_object() {
  const Scratch scratch;
  scratch.write("unit.c",
                "int counter;\n"
                "int bump(int x) { counter += x; return counter; }\n"
                "int twice(int x) { return bump(x) + bump(x); }\n");
  scratch.run_tool({"clang", "--target=i686-windows-msvc", "-ffunction-sections", "-g",
                    "-gcodeview", "-c", "unit.c", "-oobject"});
  return scratch.read("object");
}

// "4 .text 60500020": the number, the name and the characteristics of each section; ".text 5 1":
// the associated section and the selection of each section's own symbol.
Lines describe_comdat(const std::string& object) {
  const OutsideView view = view_from_outside(object);
  Lines lines;
  for (const Fields& section : view.sections) {
    lines.push_back(util::format("%u %s %x", section.number("Number"), section.text("Name"),
                                 section.number("Characteristics")));
  }
  for (const Fields& symbol : view.symbols) {
    // Only the symbols that carry a COMDAT selection say anything about association.
    if (!symbol.contains("Selection")) continue;
    lines.push_back(util::format("%s %u %u", symbol.text("Name"), symbol.number("Number"),
                                 symbol.number("Selection")));
  }
  // Sorted, so that two objects with the same lines in another order compare as equal.
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(CoffReader, ACopyKeepsEachComdatSelectionAndAssociation) {
  const std::string original = function_sections_object();
  const Lines expected = describe_comdat(original);
  // Selection 5 means "associative", here with section 4. Without such a line in the original, the
  // comparisons below could pass without testing any association.
  ASSERT_THAT(expected, testing::Contains(".debug$S 4 5"));
  const OwnedFile file = open_object(original);
  const std::string copy = copy_object(*file, pe_i386_target);
  EXPECT_EQ(describe_comdat(copy), expected);
  // A linker that drops what nothing needs drops the same from both.
  const auto discarded = [](const std::string& object) {
    const Scratch scratch;
    scratch.write("unit.o", object);
    // With bump as the entry point, nothing refers to twice and "/opt:ref" drops it. A copy that
    // lost its COMDAT marks would keep it, as the linker drops only COMDAT sections.
    const RunResult result = scratch.run({"lld-link", "/entry:bump", "/subsystem:console",
                                          "/opt:ref", "/verbose", "/out:unit.exe", "unit.o"});
    EXPECT_EQ(result.status, 0) << result.err;
    Lines lines;
    for (const std::string& line : split_lines(result.err)) {
      if (line.find("Discarded") != std::string::npos) lines.push_back(line);
    }
    return lines;
  };
  EXPECT_THAT(discarded(original), ElementsAre("lld-link: Discarded _twice"));
  EXPECT_EQ(discarded(copy), discarded(original));
  // Big objects store the associated section's number in two halves, so the way there and back is
  // checked as well.
  const std::string big = copy_object(*file, pe_bigobj_i386_target);
  EXPECT_EQ(describe_comdat(copy_object(*open_object(big, &pe_bigobj_i386_target), pe_i386_target)),
            expected);
}

// A copy follows the client who changes a COMDAT section's flags: one that drops link-once makes
// the section plain, and one that only makes it writable keeps it COMDAT.
TEST(CoffReader, ACopyTakesTheFlagsThatTheClientGaveAComdatSection) {
  constexpr uint32_t comdat = 0x1000, writable = 0x80000000;
  const Scratch scratch;
  scratch.write("unit.c",
                "__declspec(selectany) int shared = 5;\n"
                "int bump(int x) { return x + shared; }\n");
  scratch.run_tool(
      {"clang", "--target=i686-windows-msvc", "-ffunction-sections", "-c", "unit.c", "-oobject"});
  const std::string original = scratch.read("object");
  const auto characteristics = [](const std::string& object) {
    std::map<std::string, uint32_t> by_name;
    for (const Fields& section : view_from_outside(object).sections) {
      // The compiler first writes a plain .text, .data and .bss. The COMDAT sections after them
      // reuse those names, and the map holds one entry for each name, so the first three are left
      // out.
      if (section.number("Number") > 3) {
        by_name[section.text("Name")] = section.number("Characteristics");
      }
    }
    return by_name;
  };
  const auto read = characteristics(original);
  ASSERT_EQ(read.at(".text") & (comdat | writable), comdat);
  ASSERT_EQ(read.at(".data") & comdat, comdat);

  const OwnedFile file = open_object(original);
  for (qiv_section& section : file->sections()) {
    // The same three sections are passed over here, as target_index is the number in the file.
    if (section.target_index <= 3) continue;
    if (section.name == ".text") section.flags.clear(QIV_SECTION_READONLY);
    if (section.name == ".data") {
      ASSERT_TRUE(section.flags.has(QIV_SECTION_LINK_ONCE));
      // The way of treating duplicates goes together with link-once, as it has no meaning for a
      // plain section.
      section.flags.clear(QIV_SECTION_LINK_ONCE | QIV_SECTION_LINK_DUPLICATES);
    }
  }
  const auto copied = characteristics(copy_object(*file, pe_i386_target));
  // Exactly one bit may differ for each section: the writable bit is added to .text, and the
  // COMDAT bit is taken from .data. All other bits must come through unchanged.
  EXPECT_EQ(copied.at(".text"), read.at(".text") | writable);
  EXPECT_EQ(copied.at(".data"), read.at(".data") & ~comdat);
}

// A section as an outside reader sees it, less where it lies in the file: "name size
// characteristics", then for its own symbol "length checksum".
Lines describe_sections_as_kept(const std::string& object) {
  const OutsideView view = view_from_outside(object);
  Lines lines;
  for (const Fields& section : view.sections) {
    lines.push_back(util::format("%s %x %x", section.text("Name"), section.number("RawDataSize"),
                                 section.number("Characteristics")));
  }
  for (const Fields& symbol : view.symbols) {
    // Unlike describe_comdat, this list is not sorted, so a copy must also keep the order of the
    // sections and of their symbols.
    if (!symbol.contains("Checksum")) continue;
    lines.push_back(util::format("%s %x %x", symbol.text("Name"), symbol.number("Length"),
                                 symbol.number("Checksum")));
  }
  return lines;
}

// Nothing that the copy could leave as it was changes: neither the size of a section that is
// aligned further than it is long, nor the characteristics that have no flag of their own.
TEST(CoffReader, ACopyKeepsEachSectionAsItWas) {
  // The aligned variable takes 4 bytes in a section aligned to 8192, so a writer that filled
  // sections up to their alignment would change its size. The exported function brings in a
  // .drectve section.
  const std::string original = compile_to_object(
      "__attribute__((aligned(8192))) int aligned = 1;\n"
      "__declspec(selectany) int shared = 5;\n"
      "__declspec(dllexport) int bump(int x) { return x + shared; }\n",
      {"-O1", "-ffunction-sections", "-fno-addrsig"});
  const Lines expected = describe_sections_as_kept(original);
  // Size 0xd, and characteristics that mark information for the linker which is left out of the
  // image, aligned to one byte. This makes sure that the original has such a section to lose.
  ASSERT_THAT(expected, testing::Contains(".drectve d 100a00"));
  for (const qiv_target* target : {&pe_i386_target, &pe_bigobj_i386_target}) {
    const std::string copy = copy_object(*open_object(original), *target);
    EXPECT_EQ(describe_sections_as_kept(copy), expected) << target->name;
  }
}

// Offsets in a "pe-bigobj-i386" object.// Offsets in a "pe-bigobj-i386" object.
constexpr size_t bigobj_symbols_pos_field = 48;
constexpr size_t bigobj_symbol_count_field = 52;
// Two bytes more than in a plain object, because the section number takes four bytes instead of
// two.
constexpr size_t bigobj_entry_size = 20;

// The auxiliary entry of the first section symbol whose selection is "associative".
size_t first_associative_aux(std::string_view object) {
  const size_t table = peek(object, bigobj_symbols_pos_field);
  for (size_t i = 0; i < peek(object, bigobj_symbol_count_field); ++i) {
    const size_t aux = table + (i + 1) * bigobj_entry_size;
    // The byte before an auxiliary entry is the last of the symbol's entry, its count of auxiliary
    // entries. Byte 14 of the auxiliary entry is the selection, where 5 means "associative".
    if (peek(object, aux - 1, 1) == 1 && peek(object, aux + 14, 1) == 5) return aux;
  }
  throw std::runtime_error{"no associative section"};
}

TEST(CoffReader, ABigObjectKeepsItsWideFieldsAndIsRecognisedAsOne) {
  const std::string big =
      copy_object(*open_object(function_sections_object()), pe_bigobj_i386_target);
  // No target is named here, so recognition itself must tell a big object from the other formats.
  EXPECT_EQ(open_object(big)->target, &pe_bigobj_i386_target);

  // An association with a section numbered above 65535.
  const size_t aux = first_associative_aux(big);
  // Bytes 12 and 16 hold the low and high halves of the associated section's number. A high half
  // of 1 adds 65536, which names a section that the object does not have, so the copy must carry
  // the number over as it stands.
  const std::string wide = poked(big, aux + 16, 2, 1);
  const std::string wide_copy =
      copy_object(*open_object(wide, &pe_bigobj_i386_target), pe_bigobj_i386_target);
  EXPECT_EQ(peek(wide_copy, first_associative_aux(wide_copy) + 12, 2), peek(big, aux + 12, 2));
  EXPECT_EQ(peek(wide_copy, first_associative_aux(wide_copy) + 16, 2), 1U);

  // A weak external that is an alias.
  const std::string weak = compile_to_object(
      "__attribute__((weak)) int fallback(void) { return 100; }\n"
      "int use(void) { return fallback(); }\n");
  // The value 3 means that the weak symbol is an alias for its default. It is checked in the
  // original first, then in the big copy and in the copy made back from it.
  ASSERT_EQ(view_from_outside(weak).symbol("_fallback").number("Search"), 3U);
  const std::string weak_big = copy_object(*open_object(weak), pe_bigobj_i386_target);
  EXPECT_EQ(view_from_outside(weak_big).symbol("_fallback").number("Search"), 3U);
  const std::string weak_back = copy_object(*open_object(weak_big), pe_i386_target);
  EXPECT_EQ(view_from_outside(weak_back).symbol("_fallback").number("Search"), 3U);
}

TEST(CoffReader, CharacteristicsGiveTheFlags) {
  constexpr qiv_section_flags constant = QIV_SECTION_READONLY;
  constexpr qiv_section_flags loaded = QIV_SECTION_ALLOC | QIV_SECTION_LOAD;
  // The name counts as well as the bits. ".zem_debuglink" is debugging information and is not
  // excluded, although it has the bit 0x800 that excludes "a" in the row with 0x40000a00.
  // ".zem.linkonce.t" is link-once without the COMDAT bit, and ".comment" is debugging although
  // only its discardable bit and its read bit are set.
  const struct {
    std::string name;
    uint32_t characteristics;
    qiv_section_flags expected;
  } cases[] = {
      {"a", 0, constant | QIV_SECTION_COFF_NOREAD},
      {"a", 0x60000020, constant | loaded | QIV_SECTION_CODE},
      {"a", 0xd2f00048, loaded | QIV_SECTION_DATA | QIV_SECTION_COFF_SHARED},
      {"a", 0xc0000082, QIV_SECTION_ALLOC | QIV_SECTION_NEVER_LOAD},
      {"a", 0x40000a00, constant | QIV_SECTION_DEBUGGING | QIV_SECTION_EXCLUDE},
      {".zem_debuglink", 0x40000840, constant | QIV_SECTION_DEBUGGING},
      {".comment", 0x42000000, constant | QIV_SECTION_DEBUGGING},
      {".zem.linkonce.t", 0x40000000, constant | QIV_SECTION_LINK_ONCE},
  };
  for (const auto& each : cases) {
    const OwnedFile file = open_object(
        poked(build_object({{{each.name}}}), section_header(0) + 36, 4, each.characteristics));
    EXPECT_EQ(file->first_section->flags.bits(), each.expected.bits()) << each.characteristics;
    // The alignment bits are 0 in all rows but one, where they are 15, a value that stands for no
    // alignment. Either way the power stays at 2, that is four bytes.
    EXPECT_EQ(file->first_section->alignment_power, 2U);
  }

  LibraryReports reports;
  const std::string object = build_object({{{"a"}}});
  // This bit only brings a warning and the object is still accepted, while each of the two bits in
  // the next call is reported and the object refused.
  EXPECT_EQ(recognition_error(poked(object, section_header(0) + 36, 4, 0x08000000)),
            qiv_error::no_error);
  EXPECT_EQ(recognition_error(poked(object, section_header(0) + 36, 4, 0x04000010)),
            qiv_error::bad_value);
  EXPECT_THAT(
      reports.take(),
      ElementsAre("test.o: warning: ignoring section flag IMAGE_SCN_MEM_NOT_PAGED in section a",
                  "test.o (a): section flag STYP_COPY (0x10) ignored",
                  "test.o (a): section flag IMAGE_SCN_MEM_NOT_CACHED (0x4000000) ignored"));
}

TEST(CoffReader, OnlyASlashAndDigitsNameAString) {
  // A name of 12 letters does not fit in the 8 bytes of the header, which then holds a slash and a
  // decimal offset into the string table. "/4x" and "/-4" are not such offsets and stay names as
  // written.
  std::string object = build_object({{{"long_section"}, {"/4x"}, {"/-4"}, {"long_section"}}});
  EXPECT_THAT(describe_sections(*open_object(object)),
              ElementsAre("long_section 0", "/4x 0", "/-4 0", "long_section 0"));
  // "/28" is a slash and digits, so it is taken as an offset. It gives no name, and the object is
  // refused instead of falling back to the text itself.
  EXPECT_EQ(recognition_error(object.replace(section_header(0), 3, "/28")), qiv_error::bad_value);
}

TEST(CoffReader, OddComdatSymbolsAreReported) {
  ObjectBuilder builder{{{{"once", data_flags | QIV_SECTION_LINK_ONCE, "1234"}},
                         {{"once", "once", 0, QIV_SYMBOL_SECTION}, {"_key", "once"}}}};
  // The section's own symbol needs an auxiliary entry, as that is where the COMDAT selection is
  // kept.
  coff_native_entries_of(builder.symbol("once"))->symbol.aux_count = 1;
  const std::string object = builder.finish().value();
  const size_t own = symbol_entry(object, 0);
  // The section's own symbol comes first and the next symbol in the section is its key, shown in
  // brackets. A wrong name still leaves the key found. A value other than 0, a table cut to one
  // entry, or a name at offset 99 of the string table loses the key, but the object still opens
  // and the section stays link-once.
  const struct {
    std::string object;
    Lines messages;
    std::string shown_as;
  } cases[] = {
      {object, {}, "once[_key]"},
      {poked(object, own, 1, 'O'),
       {"test.o: warning: COMDAT symbol 'Once' does not match section name 'once'"},
       "once[_key]"},
      {poked(object, own + 8, 4, 1),
       {"test.o: error: unexpected symbol 'once' in COMDAT section"},
       "once"},
      {poked(object, symbol_count_field, 4, 1),
       {"test.o: warning: no symbol for section 'once' found"},
       "once"},
      {poked(poked(object, own, 4, 0), own + 4, 4, 99),
       {"test.o: unable to load COMDAT section name"},
       "once"},
  };
  for (const auto& each : cases) {
    LibraryReports reports;
    const OwnedFile file = open_object(each.object);
    EXPECT_EQ(reports.take(), each.messages);
    EXPECT_EQ(util::format("%pA", *file->first_section), each.shown_as);
    EXPECT_TRUE(file->first_section->flags.has(QIV_SECTION_LINK_ONCE));
  }
}

// The symbols are ".text" with an auxiliary entry, "_here", "_common" and "_long_outside_name".
std::string relocated_object() {
  ObjectBuilder object{{{{".text",
                          code_flags,
                          std::string(16, '\0'),
                          {{0, QIV_RELOC_32, "_here"},
                           {4, QIV_RELOC_32_PCREL, "_long_outside_name"},
                           {8, QIV_RELOC_16, "_common"},
                           {12, QIV_RELOC_8_PCREL, "*ABS*"}},
                          0x100}},
                        {{".text", ".text", 0, QIV_SYMBOL_SECTION},
                         {"_here", ".text", 8},
                         {"_common", "*COM*", 24},
                         {"_long_outside_name", "*UND*"}}}};
  coff_native_entries_of(object.symbol(".text"))->symbol.aux_count = 1;
  return object.finish().value();
}

// The section lies at 0x100, so "_here" has the value 0x108 and its addend is -0x108. The two
// relative relocations get the section's address, 0x100, and the common symbol gets its size with
// the sign turned, -24.
TEST(CoffReader, AddendsCancelWhatTheFieldsHold) {
  const OwnedFile file = open_object(relocated_object());
  std::vector<qiv_symbol*> symbols = qiv_read_symbols(*file).value();
  const std::vector<qiv_reloc*> relocs = *qiv_read_relocs(*file, *file->first_section, symbols);
  std::vector<int32_t> addends;
  for (const qiv_reloc* reloc : relocs) addends.push_back(static_cast<int32_t>(reloc->addend));
  EXPECT_THAT(addends, ElementsAre(-0x108, 0x100, -24, 0x100));

  std::vector<coff_reloc_entry> buffer;
  // Asking to keep the entries stores them with the section, and the second call must return the
  // same memory although it does not ask. The address 0x104 is the section's 0x100 plus the offset
  // 4.
  const auto cached = coff_read_internal_relocs(*file->first_section, true, buffer).value();
  EXPECT_EQ(cached[1].address, 0x104U);
  EXPECT_EQ(coff_read_internal_relocs(*file->first_section, false, buffer)->data(), cached.data());
}

TEST(CoffReader, ARelocationOfNoSymbolBecomesAbsolute) {
  const std::string object = relocated_object();
  const size_t first = peek(object, section_header(0) + 24);
  // Entry 1 is the auxiliary entry of ".text", 5 is one past the last entry, and -2 is negative.
  // None of them begins a symbol, and each must give a warning and not an error.
  for (const int32_t index : {1, 5, -2}) {
    LibraryReports reports;
    EXPECT_EQ(describe_relocs(*open_object(poked(object, first + 4, 4, index))).at(0),
              ".text+0 dir32 *ABS*");
    EXPECT_THAT(reports.take(), ElementsAre(util::format(
                                    "test.o: warning: illegal symbol index %d in relocs", index)));
  }
}

// Reads all that there is to read, and gives the first error.
qiv_error read_everything(const std::string& bytes, const qiv_target& target = pe_i386_target) {
  const OwnedFile file = open_bytes(bytes, &target);
  // Set before recognition, so that compressed sections are expanded and damage to them reaches
  // that code too.
  file->flags.set(QIV_FILE_DECOMPRESS);
  file->format = qiv_format::object;
  if (target._check_format.object(*file) == nullptr) return qiv_get_error();
  std::optional<std::vector<qiv_symbol*>> symbols = qiv_read_symbols(*file);
  if (!symbols) return qiv_get_error();
  // The printed text is thrown away. Printing is done for its reading of the native and auxiliary
  // entries, which the steps after it do not all touch.
  std::FILE* sink = std::fopen("/dev/null", "w");
  for (qiv_symbol* symbol : *symbols)
    target._print_symbol(*file, sink, *symbol, qiv_print_style::all);
  std::fclose(sink);
  for (qiv_section& section : file->sections()) {
    // Relocations are read even for sections without contents, and they need the symbols read
    // above, since each one points into that list.
    if (!qiv_read_relocs(*file, section, *symbols)) return qiv_get_error();
    if (!section.flags.has(QIV_SECTION_HAS_CONTENTS)) continue;
    if (!qiv_malloc_and_get_section(*file, section)) return qiv_get_error();
  }
  return qiv_error::no_error;
}

TEST(CoffReader, DamageGivesItsErrorBeforeAnyAllocation) {
  const std::string object = relocated_object();
  const size_t text = section_header(0);
  const size_t relocs = peek(object, text + 24);
  const size_t strings = symbol_entry(object, 5);
  // The top byte gains the bit which says that the 16-bit count was too small and that the first
  // relocation's address holds the real one. The cases that use it put 0 and 0x0fffffff there, and
  // both must end as a truncated file.
  const std::string overflowing = poked(object, text + 39, 1, 0x61);
  using enum qiv_error;
  // Each row changes one field or cuts the file. Counts and sizes are set far beyond the file's
  // length, such as 0x7000000 symbols of 18 bytes, and must be refused by comparison with that
  // length. Some changes are accepted: the machine number 0x0175, a symbol table position of 0,
  // and a file that ends where its string table would begin. Relocation type 21 is one past the
  // last kind.
  const struct {
    std::string object;
    qiv_error error;
    Lines messages;
  } cases[] = {
      {object.substr(0, 19), wrong_format},
      {poked(object, 0, 2, 0x8664), wrong_format},
      {poked(object, 0, 2, 0x0175), no_error},
      {poked(object, optional_size_field, 2, 225), wrong_format},
      {poked(object.substr(0, 100), optional_size_field, 2, 100), file_truncated},
      {poked(object, 2, 2, 0xffff), file_truncated},
      {poked(object, symbol_count_field, 4, 0x7000000), file_truncated},
      {poked(object, symbol_count_field, 4, 0xffffffff), file_truncated},
      {poked(object, symbols_pos_field, 4, 0), no_error},
      {poked(object, symbol_entry(object, 4) + 17, 1, 1), bad_value},
      {object.substr(0, strings), no_error},
      {object.substr(0, object.size() - 1), file_truncated},
      {poked(object, strings, 4, 3), bad_value, {"test.o: bad string table size 3"}},
      {poked(object, strings, 4, 1 << 30), bad_value, {"test.o: bad string table size 1073741824"}},
      {poked(object, text + 32, 2, 0xffff),
       file_truncated,
       {"test.o: warning: claims to have 0xffff relocs, without overflow"}},
      {poked(overflowing, relocs, 4, 0), file_truncated},
      {poked(overflowing, relocs, 4, 0x0fffffff), file_truncated},
      {poked(object, relocs + 8, 2, 21),
       bad_value,
       {"test.o: illegal relocation type 21 at address 0x100"}},
      {poked(object, text + 16, 4, 1 << 30),
       no_memory,
       {util::format("error: test.o(.text) section size (0x40000000 bytes) is larger than file "
                     "size (%#x bytes)",
                     object.size())}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(&each - cases);
    LibraryReports reports;
    EXPECT_EQ(read_everything(each.object), each.error);
    EXPECT_EQ(reports.take(), each.messages);
  }
}

TEST(CoffReader, NoTruncationOrCorruptionDoesHarm) {
  LibraryReports reports;
  const std::string small = cxx_object();
  const std::string big = copy_object(*open_object(small), pe_bigobj_i386_target);
  // A fixed seed makes every run damage the same bytes, so a failure can be repeated.
  std::mt19937 random{1};
  for (const auto& [object, target] :
       {std::pair{small, &pe_i386_target}, {big, &pe_bigobj_i386_target}}) {
    // A file may end where its string table would begin, but this one needs the table for names.
    for (size_t size = 0; size < object.size(); ++size) {
      // Stops at the first length that is accepted, and the message gives that length.
      ASSERT_NE(read_everything(object.substr(0, size), *target), qiv_error::no_error) << size;
    }
    int survivors = 0;
    for (int round = 0; round < 5000; ++round) {
      std::string damaged = object;
      for (int i = 0; i < 4; ++i) {
        // Fixed values are mixed with a random one, since 0, 1 and 255 reach the limits of counts
        // and indexes more often than random bytes would.
        const uint32_t values[] = {0, 1, 104, 255, static_cast<uint32_t>(random())};
        damaged[random() % damaged.size()] = static_cast<char>(values[random() % 5]);
      }
      survivors += read_everything(damaged, *target) == qiv_error::no_error;
      // Takes away the round's messages, which differ with the damage and are not checked.
      reports.take();
    }
    // Neither nearly all nor nearly none of the 5000 rounds may succeed. Outside these bounds the
    // damage would be testing only the refusals or only the normal path.
    EXPECT_THAT(survivors, testing::AllOf(testing::Gt(500), testing::Lt(4500)));
  }
}

}  // namespace
}  // namespace qiv
