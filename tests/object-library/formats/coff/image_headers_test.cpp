/*
 * Checks the PE headers in both directions: what is written for an image or for an object with a
 * start address, and what is decoded from an image that a real linker made. Written images are
 * judged by an outside reader, so that an error shared by the library's writer and reader would
 * still show. The decoding test cuts the stored header out of the linked image and then shortens
 * or changes it, to reach the limits of the directory list.
 */
#include <ctime>

#include "tests/object-library/formats/coff/coff_fixture.h"
#include "tests/support/compile.h"
#include "tests/support/emulator.h"

namespace qiv {
namespace {

// The "PE" signature begins at 128 in the images written here; its 4 bytes and the 20 of the file
// header come before the optional header.
constexpr size_t optional_header_pos = 152;

TEST(PeHeaders, AnImageDescribesItsSections) {
  ObjectBuilder object{{{{".text", code_flags, std::string(0x1234, 'c'), {}, 0x401000},
                         {".bss", bss_flags, "0", {}, 0x403000},
                         {".data", data_flags, std::string(0x10, 'd'), {}, 0x404000},
                         {".rsrc", data_flags.without(QIV_SECTION_DATA), "rsrc", {}, 0x405000}}},
                       pei_i386_target};
  object.file().start_address = 0x401010;
  object.file().flags.set(QIV_FILE_DEMAND_PAGED);
  pe_file_data& data = pe_data(object.file());
  data.is_dll = true;
  data.time_stamp_setting = pe_file_data::current_time;
  data.optional_header.image_base = 0x400000;
  data.optional_header.file_alignment = 0x200;
  data.optional_header.section_alignment = 0x1000;
  data.optional_header.stack_commit = 0x777;
  pe_need_section_data(object.section(".rsrc"))->virtual_size = 3;
  const auto before = static_cast<uint32_t>(std::time(nullptr));
  const std::string bytes = object.finish().value();

  const OutsideView view = view_from_outside(bytes);
  const std::pair<const char*, uint32_t> expected[] = {
      {"Characteristics", 0x230f},
      {"SizeOfCode", 0x1400},
      {"SizeOfInitializedData", 0x400},
      {"SizeOfUninitializedData", 0x200},
      {"AddressOfEntryPoint", 0x1010},
      {"BaseOfCode", 0x1000},
      {"BaseOfData", 0x3000},
      {"SizeOfImage", 0x6000},
      {"SizeOfHeaders", 0x400},
      {"SizeOfStackCommit", 0x777},
      {"ResourceTableRVA", 0x5000},
      {"ResourceTableSize", 3},
      {"NumberOfRvaAndSize", 16},
      {"UsedBytesInTheLastPage", 0x90},
      {"InitialSP", 0xb8},
      {"AddressOfRelocationTable", 0x40},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(view.header.number(key), value) << key;
  EXPECT_GE(view.header.number("TimeDateStamp"), before);
  EXPECT_EQ(bytes.substr(78, 43), "This program cannot be run in DOS mode.\r\r\n$");
  EXPECT_EQ(view.sections.at(1).number("VirtualAddress"), 0x3000U);
  EXPECT_EQ(view.sections.at(1).number("VirtualSize"), 1U);
  EXPECT_EQ(view.sections.at(1).number("RawDataSize"), 0U);
  EXPECT_EQ(view.sections.at(2).number("PointerToRawData"), 0x1800U);
  EXPECT_EQ(bytes.substr(optional_header_pos + 2, 2), std::string("\1\0", 2));
}

// The headers are 20 + 224 + 2 * 40 = 324 bytes long. The second section is aligned to 16, so it
// starts at 336 and the first grows from 1 byte to 12, shown as "c"; the second is filled up to
// 16, shown as "10".
TEST(PeHeaders, AnObjectWithAStartAddressIsExecutable) {
  ObjectBuilder object{
      {{{".text", code_flags, "x", {}, 0, 0}, {".data", data_flags, "y", {}, 0, 4}}}};
  object.file().start_address = 0x1234;
  const OwnedFile file = open_object(object.finish().value());
  EXPECT_EQ(file->start_address, 0x1234U);
  EXPECT_TRUE(file->flags.has_all(QIV_FILE_EXECUTABLE | QIV_FILE_DEMAND_PAGED));
  // The headers end at 324, and each section reaches to where the next may start.
  EXPECT_THAT(describe_sections(*file), ElementsAre(".text c", ".data 10"));
}

TEST(PeHeaders, ALinkersOptionalHeaderIsDecoded) {
  const std::string image =
      link_image({compile_to_object("int x = 1; int start(void) { return x; }")},
                 {"/export:start", "/fixed:no"});
  const Fields outside = view_from_outside(image).header;
  // The word at 60 gives the place of the signature, and the optional header follows 24 bytes
  // later. Its 224 bytes are 96 of fixed fields and 16 directories of 8 bytes.
  const std::string stored = image.substr(peek(image, 60) + 24, 224);
  const ObjectBuilder object;
  const auto decode = [&](const std::string& bytes) {
    return pe_decode_optional_header(object.file(), util::as_bytes(bytes));
  };

  const coff_optional_header header = decode(stored);
  EXPECT_EQ(header.entry, image_base + outside.number("AddressOfEntryPoint"));
  EXPECT_EQ(header.text_start, image_base + outside.number("BaseOfCode"));
  EXPECT_EQ(header.pe.image_size, outside.number("SizeOfImage"));
  EXPECT_EQ(header.pe.subsystem, outside.number("Subsystem"));
  EXPECT_EQ(header.pe.heap_commit, outside.number("SizeOfHeapCommit"));
  EXPECT_EQ(header.pe.directories[pe_base_relocation_directory].address,
            outside.number("BaseRelocationTableRVA"));
  EXPECT_NE(header.pe.directories[pe_export_directory].address, 0U);
  // With 100 bytes only half of the first directory is there, so it must read as zero.
  EXPECT_EQ(decode(stored.substr(0, 100)).pe.directories[pe_export_directory].address, 0U);

  LibraryReports reports;
  // The field at 92 counts the directories. One more than the 16 that fit makes the decoder report
  // it and leave the directories empty.
  EXPECT_EQ(decode(poked(stored, 92, 4, 17)).pe.directories[pe_export_directory].size, 0U);
  EXPECT_EQ(qiv_get_error(), qiv_error::bad_value);
  EXPECT_THAT(reports.take(), ElementsAre("test.o: aout header specifies an invalid number of "
                                          "data-directory entries: 17"));
}

}  // namespace
}  // namespace qiv
