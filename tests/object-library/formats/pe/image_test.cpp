/*
 * Checks how the library reads, dumps, copies and writes 32-bit Windows images. Images linked by
 * the LLVM tools supply realistic input, and llvm-readobj gives a second opinion on the same
 * bytes, so expected numbers are looked up and not fixed here. Images from the library's own
 * builder cover layouts and rare tables that need exact contents. The helpers return whole images
 * as strings, which lets a test open, alter and reopen them without files of its own. The last
 * test damages a linked image at every offset, where surviving is the whole requirement.
 */
#include <fcntl.h>
#include <gmock/gmock.h>

#include <regex>

#include "object-library/core/recognition.h"
#include "object-library/formats/coff/targets.h"
#include "object-library/formats/pe/debug_directory.h"
#include "object-library/formats/pe/dump/tables.h"
#include "object-library/io/file_io.h"
#include "tests/support/compile.h"
#include "tests/support/images.h"
#include "tests/support/outside_view.h"

namespace qiv {
namespace {

using namespace tests;
using testing::ElementsAre;
using testing::HasSubstr;

// With imports, exports, a forwarder, base relocations, a resource and a CodeView entry.
std::string foreign_dll() {
  const Scratch scratch;
  scratch.write("a.o", compile_to_object("int named(), numbered(); int x = 1; "
                                         "int f() { return named() + numbered() + x; }"));
  // "named" is imported by name and "numbered" by ordinal 16 alone, so the import table holds both
  // kinds of entry. The dump shows the second as 80000010: the top bit marks an ordinal, and 10 is
  // 16 in hex.
  scratch.write("other.def", "LIBRARY other.dll\nEXPORTS\nnamed\nnumbered @16 NONAME\n");
  scratch.write("a.def", "EXPORTS\nf\nonward=other.named\n");
  scratch.write("a.rc", "7 RCDATA { \"hello\" }\n");
  // The import library and the compiled resource must exist before the final link, which takes
  // both as inputs.
  scratch.run_tool({"lld-link", "/def:other.def", "/machine:x86", "/out:other.lib"});
  scratch.run_tool({"llvm-rc", "/no-preprocess", "a.rc"});
  scratch.run_tool({"lld-link", "/dll", "/noentry", "/safeseh:no", "/debug", "/largeaddressaware",
                    "/def:a.def", "/out:a.dll", "a.o", "a.res", "other.lib"});
  return scratch.read("a.dll");
}

std::string outside_tables(const std::string& image) {
  const Scratch scratch;
  return run_tool({"llvm-readobj", "--coff-imports", "--coff-exports", "--coff-basereloc",
                   "--coff-resources", "--coff-debug-directory", scratch.write("a.dll", image)});
}

// The number that follows the pattern.
uint32_t number_after(const std::string& text, const std::string& pattern) {
  // A group for the number is added behind the pattern, so the pattern must not hold a capturing
  // group of its own, or match[1] would be that one. The first match counts. Base 0 lets stoul()
  // take both decimal numbers and hex ones with 0x.
  std::smatch match;
  EXPECT_TRUE(std::regex_search(text, match, std::regex{pattern + R"((\w+))"})) << pattern;
  return static_cast<uint32_t>(std::stoul(match[1], nullptr, 0));
}

TEST(PeImages, TheDumpAgreesWithAnOutsideReader) {
  const std::string image = foreign_dll();
  const OwnedFile file = open_object(image);
  const std::string dump = dump_of(*file);
  const std::string tables = outside_tables(image);
  const Fields header = view_from_outside(image).header;
  const auto outside = [&](const std::string& pattern) { return number_after(tables, pattern); };
  const uint32_t first_fixup = outside(R"(HIGHLOW\s+Address: )");
  using util::format;
  // Some expectations need a closer look. The ordinal pattern looks ahead for "Name: f", so it
  // picks the entry of that export and not the first one. The forwarder text is found by stepping
  // back to the NUL before "other.named". The resource value 80000018 is a subdirectory at offset
  // 24, behind a header of 16 bytes and one entry of 8.
  for (const std::string& line : {
           format("\tlarge address aware\n\t32 bit words\n\tDLL\n"),
           format("Magic\t\t\t010b\t(PE32)\n"),
           format("ImageBase\t\t%08x\n", header.number("ImageBase")),
           format("SizeOfImage\t\t%08x\n", header.number("SizeOfImage")),
           format("Subsystem\t\t00000002\t(Windows GUI)\n"),
           format("Entry c %08x %08x Import Address Table Directory\n", header.number("IATRVA"),
                  header.number("IATSize")),
           format(" %08x\t%08x 00000000 00000000 ", header.number("ImportTableRVA"),
                  outside("ImportLookupTableRVA: ")),
           format("%08x\n\n\tDLL Name: other.dll\n", outside("ImportAddressTableRVA: ")),
           format("\t %4d  named\n", outside(R"(Symbol: named \()")),
           format("\t80000010\t   16  <none>\n"),
           format("+base[%4d] %04x Export RVA\n", outside(R"(Ordinal: (?=\d+\s+Name: f\s))"),
                  outside(R"(Name: f\s+RVA: )")),
           format(" Forwarder RVA -- %s\n",
                  image.c_str() + image.rfind('\0', image.find("other.named")) + 1),
           format("] onward\n"),
           format("\treloc    0 offset %4x [%4x] HIGHLOW\n", first_fixup & 0xfff, first_fixup),
           format("  2        CodeView %08x %08x %08x\n(format RSDS signature ",
                  outside("SizeOfData: "), outside("AddressOfRawData: "),
                  outside("PointerToRawData: ")),
           format(" age %d)\n", outside("PDBAge: ")),
           format("Entry: ID: 0x00000a, Value: 0x80000018\n"),
           format("Leaf: Addr: %#08x, Size: 0x000005, Codepage: 0\n", outside("DataRVA: ")),
       }) {
    EXPECT_THAT(dump, HasSubstr(line));
  }
  EXPECT_THAT(dump, testing::Not(HasSubstr("WARNING")));

  // The file has the first three fields of the GUID in the other byte order.
  std::string guid{util::as_text(file->build_id->bytes)};
  // Three fields of 4, 2 and 2 bytes are reversed, each on its own; the remaining 8 bytes are in
  // the same order on both sides.
  for (const auto& [from, to] : {std::pair{0, 4}, {4, 6}, {6, 8}}) {
    std::reverse(guid.begin() + from, guid.begin() + to);
  }
  // The CodeView data starts with the four letters RSDS, so the GUID is the 16 bytes after them.
  EXPECT_EQ(guid, image.substr(outside("PointerToRawData: ") + 4, 16));
}

TEST(PeImages, ACopyWithAnotherLayoutKeepsItsBuildId) {
  const OwnedFile input = open_object(foreign_dll());
  ObjectSpec spec;
  // Only names, flags and addresses are carried over here. Sizes, private data and contents follow
  // in separate steps below.
  for (const qiv_section& section : input->sections()) {
    spec.sections.push_back({std::string{section.name}, section.flags, "", {}, section.vma});
  }
  ObjectBuilder copy{spec, pei_i386_target};
  qiv_file& output = copy.file();
  output.flags = input->flags;
  pe_data(output).optional_header = pe_data(*input).optional_header;
  // A different file alignment moves the sections within the file. The debug directory stores a
  // file position, which is stale in the copy unless it is updated.
  pe_data(output).optional_header.file_alignment = 0x1000;
  // All sections get their size and private data before the first contents are written, because
  // where one section lies in the file depends on the sizes of the others.
  for (qiv_section& section : input->sections()) {
    copy.section(section.name).size = section.size;
    ASSERT_TRUE(pei_i386_target._copy_private_section_data(*input, section, output,
                                                           copy.section(section.name)));
  }
  for (qiv_section& section : input->sections()) {
    ASSERT_TRUE(qiv_set_section_contents(output, copy.section(section.name),
                                         util::as_bytes(section_contents(*input, section.name))));
  }
  // This comes after the contents, since it has to find the debug directory inside a section of
  // the output.
  ASSERT_TRUE(pei_i386_target._copy_private_file_data(*input, output));

  LibraryReports reports;
  pe_data_directory& directory = pe_data(output).optional_header.directories[pe_debug_directory];
  // One debug entry takes 28 bytes, so at 0x1ff0 it would end at 0x200c, past the section boundary
  // at 0x2000. The sound value is kept and put back before finish(), as the rest of the test needs
  // it.
  const pe_data_directory sound = std::exchange(directory, {0x1ff0, 28});
  EXPECT_FALSE(pei_i386_target._copy_private_file_data(*input, output));
  EXPECT_THAT(reports.take(), ElementsAre("test.o: Data Directory (1c bytes at 10001ff0) extends "
                                          "across section boundary at 10002000"));
  directory = sound;

  const std::string image = copy.finish().value();
  // Of the three bits looked at, 0x2000 (a DLL) and 0x20 (large addresses) must be kept, while 0x1
  // (relocations stripped) must stay clear.
  EXPECT_EQ(view_from_outside(image).header.number("Characteristics") & 0x2021, 0x2020U);
  // Reading the build ID follows the file position in the debug directory, so equal bytes show
  // that the position was adapted to the new layout.
  const OwnedFile result = open_object(image);
  ASSERT_NE(result->build_id, nullptr);
  EXPECT_EQ(util::as_text(result->build_id->bytes), util::as_text(input->build_id->bytes));
}

// A program with an export, an import, a resource and an all-zero ".data" that the file does not
// hold.
std::string foreign_program() {
  const Scratch scratch;
  // The array is visible outside the object, so the store to it remains at -O1 and the image needs
  // room for it, though all its initial bytes are zero.
  scratch.write("a.o", compile_to_object("int z[2]; __declspec(dllimport) int named(void);\n"
                                         "__declspec(dllexport) int start(void) {\n"
                                         "  z[1] = 3; return z[1] + named();\n"
                                         "}\n",
                                         {"-O1"}));
  scratch.write("other.def", "LIBRARY other.dll\nEXPORTS\nnamed\n");
  scratch.write("a.rc", "7 RCDATA { \"hello\" }\n");
  scratch.run_tool({"lld-link", "/def:other.def", "/machine:x86", "/out:other.lib"});
  scratch.run_tool({"llvm-rc", "/no-preprocess", "a.rc"});
  scratch.run_tool({"lld-link", "/lldmingw", "/entry:start", "/subsystem:console", "/safeseh:no",
                    "/base:0x400000", "/out:a.exe", "a.o", "a.res", "other.lib"});
  return scratch.read("a.exe");
}

// What an outside reader says of the time stamp, the optional header, the sections, the imports and
// the exports, but for the checksum, which a copy may change.
std::string outside_headers(const std::string& image) {
  const Scratch scratch;
  const std::string text =
      run_tool({"llvm-readobj", "--file-headers", "--sections", "--coff-imports", "--coff-exports",
                scratch.write("a.exe", image)});
  // If the end marker does not occur, the subtraction gives a length beyond the text and substr()
  // returns all that is left. A missing start marker makes substr() throw.
  const auto between = [&](const std::string& from, const std::string& to) {
    const size_t start = text.find(from);
    return text.substr(start, text.find(to, start) - start);
  };
  // The dot does not match a line end, so the replacement drops the rest of the checksum line and
  // nothing after it.
  return std::regex_replace(between("TimeDateStamp:", "\n") +
                                between("ImageOptionalHeader {", "DOSHeader {") +
                                between("Sections [", "\nEND"),
                            std::regex{"CheckSum: .*"}, "");
}

TEST(PeImages, APlainCopyKeepsWhatAnOutsideReaderSees) {
  const std::string image = foreign_program();
  const OwnedFile file = open_object(image);
  const std::string copy = copy_object(*file, pei_i386_target);
  EXPECT_EQ(outside_headers(copy), outside_headers(image));
}

// A client that makes the resources writable gets them so, and the other sections stay as read.
TEST(PeImages, ACopyTakesTheFlagsThatTheClientChanged) {
  constexpr uint32_t writable = 0x80000000;
  // Keyed by name, so it suits images whose section names are distinct; of two equal names the
  // later would win.
  const auto characteristics = [](const std::string& image) {
    std::map<std::string, uint32_t> by_name;
    for (const Fields& section : view_from_outside(image).sections) {
      by_name[section.text("Name")] = section.number("Characteristics");
    }
    return by_name;
  };
  const std::string image = foreign_program();
  auto expected = characteristics(image);
  // The bit must be clear at first, or the test could pass without the copy taking any notice of
  // the change.
  ASSERT_EQ(expected.at(".rsrc") & writable, 0U);
  expected.at(".rsrc") |= writable;

  const OwnedFile file = open_object(image);
  // The flag is changed on the input section in memory, before the copy is made. The expected map
  // differs from the input in this one bit, so a side effect on another section fails the
  // comparison too.
  section_named(*file, ".rsrc").flags.clear(QIV_SECTION_READONLY);
  EXPECT_EQ(characteristics(copy_object(*file, pei_i386_target)), expected);
}

TEST(PeImages, SectionsAreSortedPaddedAndLeftOutWhenEmpty) {
  // The sections are listed out of address order on purpose: the output must have .text at 0x1000
  // first and .data at 0x2000 second, with .empty gone.
  const ObjectSpec spec{{{".data", data_flags, "d", {}, 0x2000},
                         {".empty", data_flags, "", {}, 0x3000},
                         {".text", code_flags, "c", {}, 0x1000}},
                        {{"_e", ".empty"}}};
  ObjectBuilder program{spec, pei_i386_target};
  program.file().start_address = 0x1000;
  const OutsideView view = view_from_outside(program.finish().value());
  ASSERT_EQ(view.sections.size(), 2U);
  EXPECT_EQ(view.sections[0].text("Name"), ".text");
  // The single byte is padded to a full unit of 512 in the file, while the virtual size keeps the
  // real length of 1.
  EXPECT_EQ(view.sections[0].number("RawDataSize"), 512U);
  EXPECT_EQ(view.sections[0].number("VirtualSize"), 1U);
  // Only objects have the alignment field.
  EXPECT_EQ(view.sections[0].number("Characteristics"), 0x60000020U);
  // A symbol of the empty section keeps its address, in the section below it.
  EXPECT_EQ(view.symbol("_e").number("Section"), 2U);
  EXPECT_EQ(view.symbol("_e").number("Value"), 0x1000U);

  LibraryReports reports;
  ObjectBuilder huge{spec, pei_i386_target};
  pe_data(huge.file()).optional_header.file_alignment = 0x80000000;
  EXPECT_FALSE(huge.finish());
  EXPECT_THAT(reports.take(), ElementsAre("test.o: page size is too large (0x80000000)"));
}

TEST(PeImages, AnOutputThatCannotBeReadBackGetsNoWrongChecksum) {
  const Scratch scratch;
  const std::string path = scratch.write("a.exe", "");
  // The descriptor is open for writing only. The image checksum is computed over the finished
  // file, which requires reading it back, and that cannot work here. Closing must then report the
  // failure.
  OwnedFile file{qiv_fdopenw(path, "pei-i386", open(path.c_str(), O_WRONLY))};
  ASSERT_TRUE(qiv_set_format(*file, qiv_format::object));
  file->start_address = 0x1000;
  EXPECT_FALSE(qiv_close(std::move(file)));
  EXPECT_EQ(qiv_get_error(), qiv_error::system_call);
}

TEST(PeImages, CodeViewRecordsOfBothForms) {
  // The first record takes 28 bytes: 4 for the tag, 16 for the signature, 4 for the age and 4 for
  // the name. The NB10 record follows at 28 and takes 17: tag, offset, a signature of 4 bytes, age
  // and an empty name with its NUL.
  const std::string stored = "RSDS0123456789abcdef" + words({3}) + "name";
  const OwnedFile input = open_bytes(stored + "NB10" + words({0}) + "wxyz" + words({4}) + '\0');
  // A size of 24 covers the fixed fields but not one byte of the name, so the record is refused.
  EXPECT_FALSE(pe_read_codeview_at(*input, 0, 24));
  EXPECT_EQ(util::as_text(pe_read_codeview_at(*input, 28, 17).value().signature_bytes()), "wxyz");

  const ObjectBuilder output;
  // The name is not carried over. What is written is the fixed 24 bytes plus a NUL for an empty
  // name, hence 25.
  ASSERT_EQ(pe_write_codeview_record(output.file(), 0, pe_read_codeview_at(*input, 0, 28).value()),
            25U);
  EXPECT_EQ(util::as_text(qiv_read_block(output.file(), 0, 25).value()),
            stored.substr(0, 24) + '\0');
}

TEST(PeImages, AnEmptyRelocationSectionStillLetsTheImageMove) {
  using testing::Not;
  ObjectSpec spec{{{".text", code_flags, "code", {}, 0x1000}}};
  EXPECT_THAT(dump_of(*open_object(build_object(spec, pei_i386_target))),
              HasSubstr("relocations stripped"));
  // The section has no bytes at all; its presence is enough to keep the image from being marked as
  // fixed to its address.
  spec.sections.push_back({".reloc", data_flags, "", {}, 0x2000});
  EXPECT_THAT(dump_of(*open_object(build_object(spec, pei_i386_target))),
              Not(HasSubstr("relocations stripped")));
}

TEST(PeImages, RareTablesAreDumped) {
  // The .reloc words are read as 16-bit halves, low half first: 4008 is type 4 at offset 8 and
  // takes the next half, 1234, as its operand. That uses up numbers 0 and 1, so the unknown type
  // 14 in e000 is listed as number 2.
  const std::string object = build_object(
      {{{".text", code_flags, words({0x1004, 0x77, 0}), {}, 0x1000},
        {".pdata", data_flags, words({0x1008, 0xc0000302, 0x31, 4, 0x52}), {}, 0x2000},
        {".reloc", data_flags, words({0x1000, 16, 0x12344008, 0x3004e000}), {}, 0x3000}},
       {{"_handler", ".text", 4}}},
      pei_i386_target);
  const OwnedFile file = open_object(object);
  // The low bits of two fields are flags and are not shown as part of the address: 0x31 becomes 30
  // and 0x52 becomes 50. Bit 0 of the first counts 4 and the low two bits of the second give 2,
  // together 6.
  EXPECT_THAT(dump_of(*file),
              HasSubstr(" 00002000\t00001008 c0000302 00000030 00000004 00000050   6\n"));
  EXPECT_THAT(dump_of(*file),
              HasSubstr("[1008] HIGHADJ (1234)\n\treloc    2 offset    0 [1000] UNKNOWN\n"));

  // The backend and the target are copied, so the shared target stays as it is. Both copies must
  // live as long as the file that is opened with them.
  qiv_coff_backend backend = coff_backend(*file);
  backend.print_pdata = pe_print_ce_compressed_pdata;
  qiv_target target = pei_i386_target;
  target.backend_data = &backend;
  // The same .pdata bytes now mean something else: c0000302 holds a prolog length of 2, a function
  // length of 3 and two flag bits. The handler and its data are taken from the 8 bytes before the
  // function at 0x1008, which are the first two words of .text.
  EXPECT_THAT(dump_of(*open_object(object, &target)),
              HasSubstr("\t00001008 00000002 00000003  1   1   00001004  00000077 (_handler) \n"));
}

TEST(PeImages, DamageGivesItsMessageAndDoesNoHarm) {
  const std::string image = foreign_dll();
  // The word at 60 gives the position of the PE signature. The signature and file header take 24
  // bytes, and 96 bytes of the optional header precede the directories. Each directory is an
  // address and a size of 4 bytes, so offset 4 is the export size and 52 the size of the seventh
  // entry, the debug directory.
  const size_t directories = peek(image, 60) + 24 + 96;
  const std::tuple<size_t, uint32_t, std::string> cases[] = {
      {0, 0x900000, "There is an export table, but the section containing it could not be found"},
      {4, 39, "There is an export table in .rdata, but it is too small (39)"},
      {4, 0xffffffff, "but it does not fit into that section"},
      {8, 0x900000, "There is an import table, but the section containing it could not be found"},
      {52, 30, "The debug directory size is not a multiple"},
      {52, 0xffffffff, "contains the debug data starting address but it is too small"},
  };
  LibraryReports reports;
  for (const auto& [offset, value, text] : cases) {
    EXPECT_THAT(dump_of(*open_object(poked(image, directories + offset, 4, value))),
                HasSubstr(text));
  }
  // The other faults appear in the dump text alone; across all the cases just one message goes
  // through the library's reports.
  EXPECT_THAT(reports.take(),
              ElementsAre("test.o: error: debug data ends beyond end of debug directory"));

  // At every offset the image is once cut off and twice given another byte. No result is expected,
  // so the loop passes as long as neither recognition nor the dump crashes or hangs.
  for (size_t at = 0; at < image.size(); ++at) {
    for (const std::string& bytes :
         {image.substr(0, at), poked(image, at, 1, 0xff), poked(image, at, 1, 0x18)}) {
      const OwnedFile file = open_bytes(bytes, &pei_i386_target);
      if (qiv_check_format(*file, qiv_format::object)) dump_of(*file);
    }
  }
}

}  // namespace
}  // namespace qiv
