// The memory-image formats: what they write, what they make of a file, and what another tool that
// speaks them makes of ours.

#include <gtest/gtest.h>

#include <random>

#include "object-library/core/recognition.h"
#include "object-library/formats/hex/targets.h"
#include "tests/object-library/archive/archive_fixture.h"
#include "tests/support/hex.h"
#include "utility-library/scoped_value.h"

namespace qiv {
namespace {

using namespace tests;

using Pieces = std::vector<std::pair<qiv_vma, std::string>>;

// The sections keep the order of the pieces and share one name, so their addresses tell them
// apart. A case can therefore give pieces out of order, as the verilog case in Records does with
// 0x200 before 0x100.
ObjectSpec spec_of(const Pieces& pieces) {
  ObjectSpec spec;
  for (const auto& [address, bytes] : pieces) {
    spec.sections.push_back({.name = ".data", .contents = bytes, .address = address});
  }
  return spec;
}

// The file calls itself "x".
std::string written(std::string_view format, ObjectSpec spec, qiv_vma start = 0) {
  // The name and the start address are set before finish() because they end up in the output: "x"
  // is the 78 in the header record S00400007883. The result is unwrapped unchecked, so this suits
  // specs that the format accepts; refusals are tested on an ObjectBuilder directly.
  ObjectBuilder builder{std::move(spec), target_named(format)};
  builder.file().name = "x";
  builder.file().start_address = start;
  return builder.finish().value();
}

// The srec, ihex and verilog writers end their lines with a carriage return and a line feed.
// Records of tekhex end with a plain line feed, so their expectations are spelled out in full
// instead.
std::string crlf(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// ".sec1 100 01 02" for each section, then the symbols and the start address.
Lines listing(qiv_file& file) {
  Lines lines;
  for (qiv_section& section : file.sections()) {
    // At most 64 bytes are shown, which bounds the buffer when a damaged file claims a huge
    // section. An empty section gives a line that ends in a space, such as ".sparse 4000 ".
    std::vector<uint8_t> bytes(std::min<qiv_size>(section.size, 64));
    EXPECT_TRUE(qiv_get_section_contents(file, section, bytes));
    lines.push_back(util::format("%s %x %s", section.name, section.lma, to_hex(bytes)));
  }
  for (const std::string& symbol : describe_symbols(file)) lines.push_back(symbol);
  // A start address of 0 adds no line, so a listing cannot tell it from a file that gives none.
  if (file.start_address != 0) lines.push_back(util::format("start %x", file.start_address));
  return lines;
}

// The size is also the seed, so calling this again with the same size yields the same bytes as the
// expected value. The bytes run from 1 to 255; without a zero among them, a byte that is lost and
// comes back as filler shows up.
std::string noise(size_t size) {
  std::mt19937 random{static_cast<uint32_t>(size)};
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() % 255 + 1);
  return bytes;
}

TEST(HexWriting, Records) {
  const std::string three = from_hex("010203");
  // The checksums are part of the expectation. In S1061000010203E3 the count 6 covers two address
  // bytes, three data bytes and the checksum; 06+10+00+01+02+03 is 1C, whose complement is E3.
  // Intel records take the two's complement instead, so they sum to zero.
  const struct {
    std::string_view format;
    // The highest address in use picks the srec record type for the whole file. Three bytes at
    // 0xfffd end at 0xffff and fit S1; at 0xfffe they reach 0x10000, so even the byte at 0 is
    // written as S2. Intel records are cut at 64K: of three bytes at 0xffff, one goes to FFFF and
    // two go to offset 0 after a new base.
    Pieces pieces;
    // The start address counts toward the srec width too: 0x123456 turns a lone byte at 0 into an
    // S2 record with an S8 end. In ihex, 0x12345 still fits the segment pair 1000:2345, while
    // 0x123456 needs the linear record of type 5.
    qiv_vma start;
    // An ihex segment base of 1000 means 0x10000. Before the linear base 0100, which means
    // 0x1000000, the segment is set back to 0, because a reader adds the two bases together.
    Lines lines;
  } cases[] = {
      {"srec", {{0x1000, three}}, 0, {"S00400007883", "S1061000010203E3", "S9030000FC"}},
      {"srec", {{0xfffd, three}}, 0, {"S00400007883", "S106FFFD010203F7", "S9030000FC"}},
      {"srec",
       {{0xfffe, three}, {0, "\x01"}},
       0,
       {"S00400007883", "S20500000001F9", "S20700FFFE010203F5", "S804000000FB"}},
      {"srec", {{0, "\x01"}}, 0x123456, {"S00400007883", "S20500000001F9", "S8041234565F"}},
      {"srec", {{0xffffffff, "\x01"}}, 0, {"S00400007883", "S306FFFFFFFF01FC", "S70500000000FA"}},
      {"ihex", {{0x10000, three}}, 0, {":020000021000EC", ":03000000010203F7", ":00000001FF"}},
      {"ihex",
       {{0xffff, three}, {0x1000000, three}},
       0x123456,
       {":01FFFF000100", ":020000021000EC", ":020000000203F9", ":020000020000FC", ":020000040100F9",
        ":03000000010203F7", ":04000005001234565B", ":00000001FF"}},
      {"ihex", {}, 0x12345, {":040000031000234581", ":00000001FF"}},
      {"verilog",
       {{0x200, three}, {0x100, from_hex("000102030405060708090a0b0c0d0e0f1011")}},
       0,
       {"@00000100", "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F", "10 11", "@00000200",
        "01 02 03"}},
  };
  for (const auto& [format, pieces, start, lines] : cases) {
    EXPECT_EQ(written(format, spec_of(pieces), start), crlf(lines));
  }
}

TEST(HexWriting, Settings) {
  const ObjectSpec spec = spec_of({{0, from_hex("010203")}});
  // The writers consult these globals as they write. Forcing S3 gives four address bytes even at
  // address 0, and a length of 2 splits three bytes into records of two and one. A verilog width
  // of 2 joins bytes in pairs and leaves the odd last one alone.
  const util::ScopedValue force{srec_force_s3, true};
  const util::ScopedValue length{srec_data_length, 2U};
  const util::ScopedValue width{verilog_data_width, 2U};
  EXPECT_EQ(written("srec", spec),
            crlf({"S00400007883", "S307000000000102F5", "S3060000000203F4", "S70500000000FA"}));
  EXPECT_EQ(written("verilog", spec), crlf({"@00000000", "0102 03"}));
  // The byte count of a record is one byte, so it cannot exceed 255. With four address bytes and a
  // checksum, 250 data bytes remain, and the writer lowers the setting itself to that. The 600
  // bytes must then come back as one section although they span several records.
  srec_data_length = 1000;
  EXPECT_EQ(section_contents(*open_object(written("srec", spec_of({{0, noise(600)}}))), ".sec1"),
            noise(600));
  EXPECT_EQ(srec_data_length, 250U);
}

// Shared by the symbol test and the random damage test. Symbol values are offsets within their
// section, so "start" lies at 0x101. The last name has 16 letters, the most that tekhex can hold.
const ObjectSpec program{
    .sections = {{.name = ".text", .flags = code_flags, .contents = "\x01\x02", .address = 0x100}},
    .symbols = {{"start", ".text", 1},
                {".L1", ".text", 0, QIV_SYMBOL_LOCAL},
                {"line", ".text", 0, QIV_SYMBOL_DEBUGGING},
                {"sixteen_letters_", "*ABS*", 5, QIV_SYMBOL_WEAK}}};

TEST(HexWriting, Symbols) {
  const std::string symbolsrec = written("symbolsrec", program);
  // Local and debugging symbols are left out of the symbol block, and the others are written with
  // their full address: 0x100 plus 1 gives $101.
  EXPECT_EQ(symbolsrec, crlf({"$$ x", "  start $101", "  sixteen_letters_ $5", "$$ ",
                              "S00400007883", "S10501000102F6", "S9030000FC"}));
  // The leading "$$" must lead recognition to symbolsrec and not to srec, although the data
  // records are the same.
  EXPECT_EQ(open_object(symbolsrec)->target->name, "symbolsrec");

  const std::string tekhex = written("tekhex", program, 0x100);
  // Read it as length 0D (13 characters after the percent sign), type 6, checksum 1A, address and
  // data. A number starts with its count of digits, so 3100 is 0x100. The checksum adds up the
  // values of the digits outside itself: 13+6+3+1+1+2 is 26, or 1A.
  EXPECT_TRUE(tekhex.starts_with("%0D61A31000102\n")) << tekhex;
  // A length digit of 0 stands for 16, which is how the longest name fits: type 2, length 0, the
  // name, then 15 for the one-digit value 5. The end record, type 8, carries the start address.
  EXPECT_TRUE(tekhex.ends_with("5*ABS*20sixteen_letters_15\n%098153100\n")) << tekhex;
  // The round trip is not exact: the debugging symbol is gone and the weak one reads back as an
  // ordinary absolute symbol.
  EXPECT_EQ(listing(*open_object(tekhex)),
            (Lines{".text 100 01 02", "T start .text+1", "t .L1 .text+0",
                   "A sixteen_letters_ *ABS*+5", "start 100"}));

  EXPECT_FALSE((ObjectBuilder{{.symbols = {{"f", "*UND*"}}}, tekhex_target}.finish()));
  EXPECT_EQ(qiv_get_error(), qiv_error::wrong_format);
}

TEST(HexWriting, TektronixContentsComeInPiecesAndZerosOverwrite) {
  ObjectBuilder builder{{.sections = {{.name = "a", .address = 0x1ffe}}}, tekhex_target};
  qiv_section& section = builder.section("a");
  // The spec gave no contents, so the size is set by hand. The four bytes run from 0x1ffe to
  // 0x2001 and so lie on both sides of 0x2000.
  section.size = 4;
  ASSERT_TRUE(qiv_set_section_contents(builder.file(), section, util::as_bytes("abc"), 1));
  // The empty initializer makes one zero byte. At offset 2 it replaces the "b" of the previous
  // call, so a writer that skipped zeros would leave the old letter in place.
  ASSERT_TRUE(qiv_set_section_contents(builder.file(), section, std::array<uint8_t, 1>{}, 2));
  const OwnedFile file = open_object(builder.finish().value());
  EXPECT_EQ(listing(*file), Lines{"a 1ffe 00 61 00 63"});
  // Reading at offset 3 starts in the middle of the data, on the far side of 0x2000, and must not
  // return the first byte of a record.
  std::array<uint8_t, 1> last{};
  ASSERT_TRUE(qiv_get_section_contents(*file, *file->first_section, last, 3));
  EXPECT_EQ(last[0], 'c');

  // Zeros that were given are data, as much as any other byte.
  const std::string zeros = written("tekhex", spec_of({{0, std::string(40, '\0')}}));
  // A record holds up to 32 data bytes, so 40 zeros make two. The first has length 47 (71
  // characters: 7 before the data and 64 digits) and address 10, one digit of value 0. The second
  // holds the other 8 bytes at address 220, which is 0x20.
  EXPECT_TRUE(
      zeros.starts_with("%4761210" + std::string(64, '0') + "\n%186132200000000000000000\n"))
      << zeros;
}

TEST(HexWriting, TektronixRefusesWhatItCannotHold) {
  LibraryReports reports;
  // The limit of 16 applies to symbol names and section names alike, as both are stored behind a
  // single length digit. "seventeen_letters" is one character too long.
  const ObjectSpec refused[] = {
      {.symbols = {{"f", "*UND*"}}},
      {.symbols = {{"c", "*COM*", 4}}},
      {.sections = {{.name = ".text", .contents = "x"}},
       .symbols = {{"seventeen_letters", ".text"}}},
      {.sections = {{.name = ".seventeen_letters"}}},
  };
  for (const ObjectSpec& spec : refused)
    EXPECT_FALSE((ObjectBuilder{spec, tekhex_target}.finish()));
  // One message per refused spec, in the order of the specs; a second report for the same fault
  // would fail here as well.
  EXPECT_EQ(reports.take(),
            (Lines{"test.o: tekhex cannot hold the undefined symbol `f'",
                   "test.o: tekhex cannot hold the common symbol `c'",
                   "test.o: the name `seventeen_letters' is longer than the 16 characters that "
                   "tekhex can hold",
                   "test.o: the name `.seventeen_letters' is longer than the 16 characters that "
                   "tekhex can hold"}));
}

TEST(HexReading, TektronixReadsBackWhatItWrote) {
  const std::string text =
      written("tekhex",
              {.sections = {{.name = ".a", .contents = "\x01\x02", .address = 0x2005},
                            {.name = ".sparse", .address = 0x4000},
                            {.name = ".top", .contents = noise(16), .address = 0xfffffff0}}},
              0x2006);
  // The address 42005 is four digits, 0x2005. The data record begins at the section's own address,
  // not at a rounded one.
  EXPECT_TRUE(text.find("\n%0E622420050102\n") != std::string::npos) << text;
  // A section record gives the first address and the end behind the last byte. For 16 bytes at
  // 0xfffffff0 the end is 0x100000000, which takes nine digits, so the arithmetic must not wrap at
  // 32 bits.
  EXPECT_TRUE(text.find("4.top18FFFFFFF09100000000\n") != std::string::npos) << text;
  const OwnedFile file = open_object(text);
  // The empty ".sparse" has no data record at all; it survives because its section record alone is
  // enough to create it.
  EXPECT_EQ(listing(*file),
            (Lines{".a 2005 01 02", ".sparse 4000 ",
                   ".top fffffff0 " + to_hex(util::as_bytes(noise(16))), "start 2006"}));

  // A section that holds a few bytes of a wide range.
  ObjectBuilder sparse{{.sections = {{.name = ".wide", .address = 0x1000}}}, tekhex_target};
  // 0x12c is 0x100 bytes before the data, 2 of data and 0x2a after it. The bytes that were not
  // given must read back as zeros.
  sparse.section(".wide").size = 0x12c;
  ASSERT_TRUE(qiv_set_section_contents(sparse.file(), sparse.section(".wide"), util::as_bytes("ab"),
                                       0x100));
  const std::string wide = section_contents(*open_object(sparse.finish().value()), ".wide");
  EXPECT_EQ(wide, std::string(0x100, '\0') + "ab" + std::string(0x2a, '\0'));
}

TEST(HexWriting, AFullDiskIsAnError) {
  const std::string bytes = noise(100000);
  for (const std::string_view format : {"srec", "ihex", "verilog", "tekhex"}) {
    // Opening /dev/full works, but writes to it fail for lack of space, which gives a write error
    // without filling a disk.
    OwnedFile file{qiv_fopen("/dev/full", format, "wb")};
    ASSERT_TRUE(file != nullptr && qiv_set_format(*file, qiv_format::object));
    qiv_section& section = *qiv_make_section_with_flags(*file, ".data", data_flags);
    section.size = bytes.size();
    // Setting the contents has to succeed even here. The failure is due in the next step, where
    // the image is written, and it must arrive as a system error and not be lost.
    ASSERT_TRUE(qiv_set_section_contents(*file, section, util::as_bytes(bytes)));
    EXPECT_FALSE(file->target->_write_contents.object(*file)) << format;
    EXPECT_EQ(qiv_get_error(), qiv_error::system_call);
  }
}

TEST(HexReading, Files) {
  // Records whose addresses adjoin become one section and a gap starts the next; an S5 record
  // between them also splits, while S6 and S4 do not. Text behind an end record is ignored. In
  // ihex both bases add up: 0x10000 plus 0x1000000 is 0x1010000. The start records add up too:
  // 0x12345 plus 1 in the upper half is 0x22345.
  const std::pair<std::string, Lines> cases[] = {
      {"S1040100AA50\nS1040101BB3E\r\nS1040200CC2D\nS9031234B6 anything",
       {".sec1 100 aa bb", ".sec2 200 cc", "start 1234"}},
      {"S1040100AA50\nS5030001FB\nS1040101BB3E", {".sec1 100 aa", ".sec2 101 bb"}},
      {"S1040100AA50\nS604000001FA\nS40300FFFF\nS1040101BB3E", {".sec1 100 aa bb"}},
      {"$$ m\n  start $100\n  a 1\tb 2\r\n$$\n",
       {"A start *ABS*+100", "A a *ABS*+1", "A b *ABS*+2"}},
      {":00000001FF", {}},
      {":0100000041BE\n:00123400BA\n:0100010042bc\n:00005501AA junk",
       {".sec1 0 41 42", "start 55"}},
      {":020000021000EC\n:020000040100F9\n:0100000041BE\n:040000031000234581\n:020000050001F8",
       {".sec1 1010000 41", "start 22345"}},
      {"%0F3001s13100280\n%ZZ\n%0F3001t13100280", {"s 100 "}},
      // Data and code in one section, and an absolute symbol in a record of a section.
      {"%253001s13100310231f310141d310161a3101%0D6003100ABCD",
       {"s 100 ab cd", "s 100 ", "T f s+1", "D d s+1", "a a *ABS*+101"}},
      {"%1B3005*ABS*13100320031f3101", {"A f *ABS*+101"}},
  };
  // In the tekhex cases a section whose end lies below its start is taken as empty, and "%ZZ" ends
  // the scan quietly, so section "t" does not appear. Code and data symbols in one section yield
  // two sections of the same name, with the bytes in the first.
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(listing(*open_object(text)), expected);
  }
  // The absolute section is shared by the whole library. The last case has a section record named
  // *ABS* with a range of its own, which must not leave an address or flags on the shared object.
  EXPECT_TRUE(qiv_absolute_section.vma == 0 && qiv_absolute_section.flags.empty());
}

TEST(HexReading, TheEndOfAMemberIsTheEndOfTheFile) {
  // The first member ends with its last digit, without a newline or an end record, and the header
  // of the next member follows at once. A reader that went on past the member would take that
  // header for a record.
  const OwnedFile archive =
      open_archive("!<arch>\n" + member("a/", "S1040100AA50") + member("b/", ":0100000041BE\n"));
  const std::vector<qiv_file*> members = members_of(*archive);
  // All members are scanned before any contents are read, so reading has to find its own place in
  // the archive again.
  for (qiv_file* file : members) ASSERT_TRUE(qiv_check_format(*file, qiv_format::object));
  EXPECT_EQ(listing(*members.at(0)), Lines{".sec1 100 aa"});
  EXPECT_EQ(listing(*members.at(1)), Lines{".sec1 0 41"});
}

TEST(HexReading, DamagedFiles) {
  using enum qiv_error;
  const std::string intel = " in Intel Hex file";
  const struct {
    std::string_view format;
    std::string text;
    // The error separates three outcomes: text that does not begin like the format, text that
    // stops too early, and a record that is wrong in itself. Intel type 6 shows the difference: as
    // the first record it means another format, after a sound one it is a bad value.
    qiv_error error;
    // Starts with the line on which the fault lies, and is empty where no report is expected. Odd
    // characters appear in octal, so a tab is \011. The checksum message counts in decimal: 01+41
    // is 42, which calls for BE or 190, and BF is 191.
    std::string message;
  } cases[] = {
      {"srec", "S1", file_truncated},
      {"srec", "SX03", wrong_format},
      {"srec", "S1040100AA", file_truncated},
      {"srec", "S1020000", bad_value, "1: byte count 2 too small"},
      {"srec", "S30400000000", bad_value, "1: byte count 4 too small"},
      {"srec", "S0030000FC\nS1040100AA51", bad_value, "2: bad checksum in S-record file"},
      {"srec", "S9030000FB", bad_value, "1: bad checksum in S-record file"},
      {"srec", "S0030000FC\n\t", bad_value, "2: unexpected character `\\011' in S-record file"},
      {"srec", "S0030000FCS10\xff", bad_value, "1: unexpected character `\\377' in S-record file"},
      {"symbolsrec", "$$ x", file_truncated},
      {"symbolsrec", "$$\n  a $1", file_truncated},
      {"symbolsrec", "$$\n  a $1g\n", bad_value, "2: unexpected character `g' in S-record file"},
      {"ihex", ":000000", wrong_format},
      {"ihex", ":00000006FA", wrong_format},
      {"ihex", ":0200000041", file_truncated},
      {"ihex", ":010000004GBE", bad_value, "1: unexpected character `G'" + intel},
      {"ihex", ":0100000041BF", bad_value,
       "1: bad checksum" + intel + " (expected 190, found 191)"},
      {"ihex", ":00000002FE", bad_value, "1: bad extended address record length" + intel},
      {"ihex", ":00000003FD", bad_value, "1: bad extended start address length" + intel},
      {"ihex", ":00000004FC", bad_value, "1: bad extended linear address record length" + intel},
      {"ihex", ":00000005FB", bad_value, "1: bad extended linear start address length" + intel},
      {"ihex", ":0000000000\n:00000006FA", bad_value, "2: unrecognized ihex type 6" + intel},
      {"tekhex", "%04600", bad_value},
      {"tekhex", "%10600", file_truncated},
      {"tekhex", "%076003A", bad_value},
      {"tekhex", "%073005a", bad_value},
      {"tekhex", "%0C3001s51a10", bad_value},
      {"tekhex", "%133001s110880000000", bad_value},
      {"verilog", "@00000000\r\n00\r\n", wrong_format},
  };
  LibraryReports reports;
  for (const auto& [format, text, error, message] : cases) {
    SCOPED_TRACE(text);
    const OwnedFile file = open_bytes(text, &target_named(format));
    // The format's own check is called directly, so the error seen is the one it set and not the
    // outcome of trying several formats.
    EXPECT_EQ(file->target->_check_format.object(*file), nullptr);
    EXPECT_EQ(qiv_get_error(), error);
    EXPECT_EQ(reports.take(), message.empty() ? Lines{} : Lines{"test.o:" + message});
  }
}

TEST(HexReading, AFileThatChangesAfterTheScanCannotOverrunItsSection) {
  const struct {
    // Both texts of a case have the same length, padded with newlines, so the file's size does not
    // give the change away.
    std::string before, after;
    // A record that grew is cut to the size found by the scan, and reading succeeds. One that
    // shrank or vanished cannot fill the section, which must be an error.
    bool is_read;
  } cases[] = {
      {"S1040100AA50\n\n\n\n\n\n", "S1070100AABBCCDDE9", true},
      {"S1050100AABB94", "S1040100AA50\n\n", false},
      {":0100000041BE\n\n", ":0200000041427B", true},
      {":0200000041427B", ":0100000041BE\n\n", false},
      {":0100000041BE", ":00000001FF\n\n", false},
  };
  const LibraryReports reports;
  for (const auto& [before, after, is_read] : cases) {
    const Scratch scratch;
    std::FILE* stream = std::fopen(scratch.write("f", before).c_str(), "rb");
    // Without a buffer the stream goes back to the file for its bytes and sees the new text. This
    // has to come before the first read.
    std::setbuf(stream, nullptr);
    const OwnedFile file{qiv_openstreamr("f", "default", stream)};
    ASSERT_TRUE(qiv_check_format(*file, qiv_format::object));
    scratch.write("f", after);
    EXPECT_EQ(qiv_malloc_and_get_section(*file, *file->first_section).has_value(), is_read)
        << after;
    EXPECT_TRUE(is_read || qiv_get_error() == qiv_error::bad_value);
  }
}

TEST(HexReading, SurvivesRandomDamage) {
  const LibraryReports reports;
  std::mt19937 random{1};
  // The explicit length of 24 keeps the final NUL as one of the letters; without it the view would
  // end before it.
  constexpr std::string_view letters{"0123456789ABCDEFS:%$ \n\xff\0", 24};
  for (const std::string_view format : {"srec", "symbolsrec", "ihex", "tekhex"}) {
    const std::string sound = written(format, program, 0x123456);
    for (int round = 0; round < 2000; ++round) {
      std::string text =
          sound.substr(0, round % 4 == 0 ? random() % sound.size() + 1 : sound.size());
      for (int i = 0; i < 2; ++i) text[random() % text.size()] = letters[random() % letters.size()];
      const OwnedFile file = open_bytes(text);
      // Rejection is a fine outcome. A file that is accepted must also yield its contents, because
      // listing() expects each read to succeed.
      if (qiv_check_format(*file, qiv_format::object)) listing(*file);
    }
  }
}

// Every piece crosses a boundary of the formats' windows, pages or buffers, but the last, which
// holds zeros and begins and ends in the midst of a span.
class AnotherTool : public testing::TestWithParam<std::pair<std::string, std::string>> {
 protected:
  // The pieces are in ascending order and do not touch. WritesAnImageThatWeRead depends on both,
  // since it joins adjoining sections and then compares the result in order.
  const Pieces pieces{{0x1fe0, noise(96)},
                      {0xffe0, noise(70016)},
                      {0x2ffffe0, noise(64)},
                      {0x3000105, std::string("\0\x05\0", 3)}};
  Scratch scratch;

  // Each piece goes into a raw file named after its decimal offset, and the tool is told to place
  // it there. The command is incomplete until output_of() adds where and how to write.
  Command reading_pieces() const {
    Command command{"srec_cat"};
    for (const auto& [address, bytes] : pieces) {
      const std::string offset = std::to_string(address);
      command.insert(command.end(), {scratch.write(offset, bytes), "-binary", "-offset", offset});
    }
    return command;
  }

  std::string output_of(Command command, const std::string& format) const {
    command.insert(command.end(), {"-output", "-", format});
    return scratch.run_tool(command);
  }
};

TEST_P(AnotherTool, ReadsOurImage) {
  const auto& [format, option] = GetParam();
  std::string text = written(format, spec_of(pieces));
  if (format == "tekhex") {
    // It knows no symbol records, which stand between the data and the end.
    const size_t symbols = text.rfind('%', text.find("5.data"));
    text.erase(symbols, text.rfind('%') - symbols);
  }
  const std::string ours = scratch.write("ours", text);
  // Both sides pass through the same tool into the same plain format, so differences in record
  // length or order of headers do not count, only addresses and bytes.
  EXPECT_TRUE(output_of({"srec_cat", ours, option}, "-ascii-hex") ==
              output_of(reading_pieces(), "-ascii-hex"));
}

TEST_P(AnotherTool, WritesAnImageThatWeRead) {
  const auto& [format, option] = GetParam();
  // The library writes verilog but does not read it; DamagedFiles expects even a plain verilog
  // file to be refused.
  if (format == "verilog") return;
  const std::string text = output_of(reading_pieces(), option);
  const OwnedFile file = open_object(text);
  EXPECT_EQ(file->target->name, format);

  Pieces joined;
  for (qiv_section& section : file->sections()) {
    // A reader may split one piece into several sections. A section that begins where the
    // collected bytes end continues them; any other starts a new piece.
    if (joined.empty() || joined.back().first + joined.back().second.size() != section.lma) {
      joined.emplace_back(section.lma, "");
    }
    joined.back().second += section_contents(*file, section.name);
  }
  EXPECT_TRUE(joined == pieces);
}

INSTANTIATE_TEST_SUITE_P(Formats, AnotherTool,
                         testing::Values(std::pair{"srec", "-motorola"},
                                         std::pair{"ihex", "-intel"},
                                         std::pair{"tekhex", "-tektronix-extended"},
                                         std::pair{"verilog", "-vmem"}),
                         [](const auto& test) { return test.param.first; });

TEST(RawBinary, IsReadOnlyByNameAsOneSection) {
  // Any bytes at all would pass as raw binary, so without the target being named the file must
  // stay unrecognized.
  EXPECT_FALSE(qiv_check_format(*open_bytes("abc"), qiv_format::object));
  EXPECT_EQ(describe_sections(*open_object("", &binary_target)), Lines{".data 0"});
  const OwnedFile file = open_object("abc", &binary_target);
  // The symbols take their names from the file's name when they are listed, so a change after
  // opening still counts. Characters other than letters and digits become underscores: "../a.bin"
  // turns into "___a_bin".
  file->name = "../a.bin";
  EXPECT_EQ(listing(*file),
            (Lines{".data 0 61 62 63", "D _binary____a_bin_start .data+0",
                   "D _binary____a_bin_end .data+3", "A _binary____a_bin_size *ABS*+3"}));
}

TEST(RawBinary, HoldsTheLoadedSectionsFromTheLowest) {
  ObjectSpec spec = spec_of({{0x1004, "b"}, {0x1000, "a"}, {0x10, "x"}, {0x1002, "y"}, {0x20, ""}});
  // The indices follow the order of the pieces: "x" at 0x10 is no longer loaded and "y" at 0x1002
  // never is. Neither they nor the empty piece at 0x20 count, so the file starts at 0x1000 with
  // "a", has three zeros and ends with "b" from 0x1004.
  spec.sections[2].flags.clear(QIV_SECTION_LOAD);
  spec.sections[3].flags.set(QIV_SECTION_NEVER_LOAD);
  EXPECT_EQ(to_hex(written("binary", spec)), "61 00 00 00 62");
}

}  // namespace
}  // namespace qiv
