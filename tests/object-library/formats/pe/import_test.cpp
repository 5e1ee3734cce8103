/*
 * Builds PE import library members byte by byte and checks how they are recognised, described,
 * rejected when damaged, copied through archives and linked. import_member makes the raw bytes
 * that the first tests open as they are or damage with poked. The link test takes its members from
 * a library made by an outside tool instead, and order_import_members must put them in table order
 * before layout. The last test has no real imports and drives the image's directory entries
 * through defined symbols alone.
 */
#include <gmock/gmock.h>

#include "object-library/core/recognition.h"
#include "object-library/formats/coff/targets.h"
#include "tests/object-library/archive/archive_fixture.h"
#include "tests/support/compile.h"
#include "tests/support/images.h"
#include "tests/support/outside_view.h"

namespace qiv {
namespace {

using namespace tests;
using namespace std::string_literals;
using testing::ElementsAre;
using testing::HasSubstr;

// The result is a 20-byte header followed by the two names, each with its own terminator. The size
// field at offset 12 counts the names only, offset 16 holds the ordinal or hint 5, and types lands
// at offset 18 with the import type in its low two bits and the name type above them. So 3 << 2
// means import type 0 with name type 3.
std::string import_member(uint32_t types, const std::string& names = "_f@4\0my.lib.dll\0"s,
                          uint32_t machine = 0x14c) {
  return words(
             {0xffff0000, machine << 16, 0, static_cast<uint32_t>(names.size()), types << 16 | 5}) +
         names;
}

TEST(ImportMembers, ReadAsStubs) {
  const OwnedFile code = open_object(import_member(3 << 2));
  EXPECT_EQ(code->target, &pei_i386_target);
  EXPECT_THAT(describe_symbols(*code),
              ElementsAre("i .idata$4 .idata$4+0", "i .idata$5 .idata$5+0", "i .idata$6 .idata$6+0",
                          "I __imp__f@4 .idata$5+0", "t .text .text+0", "T _f@4 .text+0",
                          "U __IMPORT_DESCRIPTOR_my.lib *UND*+0"));
  EXPECT_THAT(describe_relocs(*code),
              ElementsAre(".idata$4+0 rva32 .idata$6", ".idata$5+0 rva32 .idata$6",
                          ".text+2 dir32 __imp__f@4"));
  // The entry is the 2-byte hint 5, then the name, then zeros up to 8 bytes. Name type 3 cuts _f@4
  // down to f, while type 2 drops just the leading underscore.
  EXPECT_EQ(section_contents(*code, ".idata$6"), "\5\0f\0\0\0\0\0"s);
  EXPECT_EQ(section_contents(*open_object(import_member(2 << 2)), ".idata$6"), "\5\0f@4\0\0\0"s);

  // Import type 1 gets no .text stub. Name type 0 imports by number, so .idata$6 goes too and the
  // table word is the high bit plus ordinal 5.
  const OwnedFile data = open_object(import_member(1));
  EXPECT_THAT(describe_sections(*data), ElementsAre(".idata$4 4", ".idata$5 4"));
  EXPECT_EQ(section_contents(*data, ".idata$4"), words({0x80000005}));
}

TEST(ImportMembers, DamageGivesItsMessage) {
  // An empty report means that the check fails without printing anything. That holds for both
  // poked cases: offset 12 claims far more name bytes than there are, and offset 16 sets the
  // ordinal to 0 in an import by number.
  const struct {
    std::string bytes;
    int error;
    std::string report;
  } cases[] = {
      {import_member(0, "a\0b\0"s, 0x8664), 3,
       "recognised but unhandled machine type (0x8664) in Import Library Format archive"},
      {import_member(0, "a\0b\0"s, 1), 10,
       "unrecognised machine type (0x1) in Import Library Format archive"},
      {import_member(0, ""), 10, "size field is zero in Import Library Format header"},
      {poked(import_member(0), 12, 4, 0x7fffffff), 18, ""},
      {import_member(0, "a\0b"s), 10, "string not null terminated in ILF object file"},
      {import_member(0, "a\0"s), 10, "string not null terminated in ILF object file"},
      {import_member(2), 0, "unhandled import type; 2"},
      {import_member(3), 0, "unrecognized import type; 3"},
      {import_member(4 << 2), 0, "unrecognized import name type; 4"},
      {poked(import_member(0), 16, 2, 0), 0, ""},
  };
  for (const auto& damage : cases) {
    LibraryReports reports;
    const OwnedFile file = open_bytes(damage.bytes, &pei_i386_target);
    // Clears whatever opening left behind, so that the code compared below comes from the direct
    // check.
    qiv_set_error(qiv_error::no_error);
    EXPECT_EQ(pei_i386_target._check_format.object(*file), nullptr);
    EXPECT_EQ(static_cast<int>(qiv_get_error()), damage.error) << damage.report;
    EXPECT_EQ(reports.take(), damage.report.empty() ? Lines{} : Lines{"test.o: " + damage.report});
  }
}

TEST(ImportMembers, KeepTheirBytesThroughRecognitionAndIntoAnArchive) {
  const Scratch scratch;
  const std::string bytes = import_member(1 << 2);
  const OwnedFile file{qiv_openr(scratch.write("stub.o", bytes))};
  const qiv_target twin = pei_i386_target;
  // The twin has the same contents at another address, so two targets claim the file and the first
  // check is ambiguous. The ordinary check that follows needs the file back in its unrecognised
  // state.
  const qiv_target* const rivals[] = {&pei_i386_target, &twin};
  EXPECT_FALSE(_qiv_check_format_among(rivals, *file, qiv_format::object, nullptr));
  EXPECT_EQ(qiv_get_error(), qiv_error::file_ambiguously_recognized);
  ASSERT_TRUE(qiv_check_format(*file, qiv_format::object));

  ASSERT_TRUE(write_archive(scratch.path("first.a"), {file.get()}));
  const OwnedFile first = open_archive(scratch.read("first.a"));
  ASSERT_TRUE(write_archive(scratch.path("second.a"), members_of(*first)));
  // The member has 20 bytes of header and 16 of names, an even length that needs no archive
  // padding, so the archive ends in exactly these bytes.
  EXPECT_TRUE(scratch.read("second.a").ends_with(bytes));
  EXPECT_THAT(list_map(*open_archive(scratch.read("second.a"))), testing::SizeIs(2));
}

// The descriptor's empty sections must open the DLL's tables, and the null entries close them.
void order_import_members(qiv_link_context& context) {
  std::vector<qiv_file*> inputs;
  for (qiv_file& input : context.inputs()) inputs.push_back(&input);
  const auto rank = [](qiv_file* input) {
    if (qiv_get_section_by_name(*input, ".idata$2") != nullptr) return 0;
    return input->target == &pei_i386_target ? 1 : 2;
  };
  // The order runs from high rank to low because the loop below pushes each file on the front: 2,
  // 1, 0 comes out as 0, 1, 2 with the descriptor at the head. Files of equal rank end up in
  // reverse order.
  std::stable_sort(inputs.begin(), inputs.end(),
                   [&](auto* a, auto* b) { return rank(a) > rank(b); });
  context.input_chain = nullptr;
  for (qiv_file* input : inputs) input->next_link_input = std::exchange(context.input_chain, input);
}

TEST(ImportMembers, LinkIntoImportTables) {
  const Scratch scratch;
  scratch.write("dll.def", "LIBRARY some.dll\nEXPORTS\nnamed\nnumbered @7 NONAME\nunused\n");
  scratch.run_tool({"lld-link", "/def:dll.def", "/machine:x86", "/out:some.lib"});
  ImageLink link{"_start"};
  ASSERT_TRUE(link.add("a.o", compile_to_object("int named(), numbered(); "
                                                "int start() { return named() + numbered(); }")));
  ASSERT_TRUE(link.add("some.lib", scratch.read("some.lib")));
  order_import_members(link.context);
  // The head is the descriptor only because of the ordering just done. Its sections open the
  // tables, so symbols defined on them mark where each table starts.
  qiv_file& descriptor = *link.context.input_chain;
  for (const char* name : {".idata$2", ".idata$4", ".idata$5", ".idata$6"}) {
    link.define(name, section_named(descriptor, name));
  }
  link.lay_out();
  const qiv_vma stub = link.address_of("_numbered");
  const qiv_vma slot = link.address_of("__imp__numbered");
  const std::string image = link.finish().value();

  const std::string imports =
      run_tool({"llvm-readobj", "--coff-imports", scratch.write("a.exe", image)});
  EXPECT_THAT(imports, HasSubstr("Name: some.dll"));
  EXPECT_THAT(imports, HasSubstr("Symbol: named (0)"));
  EXPECT_THAT(imports, HasSubstr("Symbol:  (7)"));
  EXPECT_THAT(imports, testing::Not(HasSubstr("unused")));

  const OwnedFile file = open_object(image);
  const qiv_vma idata = section_named(*file, ".idata").vma;
  // ff 25 is an indirect jump through the 4-byte address after it, here the import's slot, so the
  // stub is 6 bytes long.
  EXPECT_EQ(section_contents(*file, ".text").substr(stub - section_named(*file, ".text").vma, 6),
            "\xff\x25" + words({slot}));
  EXPECT_EQ(peek(section_contents(*file, ".idata"), slot - idata), 0x80000007);
  const Fields header = view_from_outside(image).header;
  EXPECT_EQ(header.number("ImportTableRVA"), idata - image_base);
  // Two 20-byte descriptors, the DLL's and the null one, make 40. The lookup table of two imports
  // and a closing zero takes 12 more, so the address table starts at 52 and is itself 12 bytes
  // long.
  EXPECT_EQ(header.number("ImportTableSize"), 40U);
  EXPECT_EQ(header.number("IATRVA"), idata - image_base + 40 + 12);
  EXPECT_EQ(header.number("IATSize"), 12U);
}

TEST(LinkPostscript, FillsWhatItCanAndNamesTheRest) {
  const std::string data = build_object(
      {{{".data", data_flags, std::string(32, 'd')}},
       {{"__IAT_start__", ".data", 4}, {"__IAT_end__", ".data", 12}, {"__tls_used", ".data", 16}}});
  {
    ImageLink link;
    ASSERT_TRUE(link.add("a.o", data));
    const Fields header = view_from_outside(link.finish().value()).header;
    // The address table runs from offset 4 to 12 and so has 8 bytes. The TLS size of 0x18 is not
    // measured from the section, where only 16 bytes follow __tls_used.
    EXPECT_THAT((std::vector{header.number("IATRVA"), header.number("IATSize"),
                             header.number("TLSTableRVA"), header.number("TLSTableSize")}),
                ElementsAre(0x1004, 8, 0x1010, 0x18));
  }
  LibraryReports reports;
  ImageLink link;
  ASSERT_TRUE(link.add("a.o", data));
  for (const char* name : {".idata$2", ".idata$5", ".idata$6"}) {
    link.define(name, *link.context.input_chain->first_section);
  }
  EXPECT_FALSE(link.final_link());
  EXPECT_THAT(reports.take(), ElementsAre(HasSubstr("[1] because .idata$4 is missing")));
  // 0x1000 is the start of .data, where .idata$5 was defined, while __IAT_start__ would have given
  // 0x1004. The .idata$ names therefore win, and the missing one fails the link without keeping
  // this entry from being filled.
  EXPECT_EQ(link.header().directories[pe_import_address_directory].address, 0x1000U);
}

}  // namespace
}  // namespace qiv
