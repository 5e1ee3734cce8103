/*
 * Builds objects of one section in memory, opens or writes them with the flags for compressing and
 * expanding, and compares the bytes that come back. header_for and deflated make the stored form,
 * a 12-byte header followed by zlib data, and inflated undoes the zlib part. Input tests go
 * through open_with, which sets the flags before the format check because sections are renamed or
 * refused there. The output test calls qiv_compress_section itself.
 */
#include "object-library/core/compression.h"

#include <gmock/gmock.h>
#include <zlib.h>

#include "object-library/core/recognition.h"
#include "tests/support/hex.h"
#include "tests/support/objects.h"

namespace qiv {
namespace {

using namespace tests;
using testing::ElementsAre;

const std::string text(256, 't');

// compressBound gives room for the worst case; compress then lowers size to the length it used, so
// the unused tail must be cut off.
std::string deflated(std::string_view bytes) {
  std::string stream(compressBound(bytes.size()), '\0');
  uLongf size = stream.size();
  compress(reinterpret_cast<Bytef*>(stream.data()), &size, util::as_bytes(bytes).data(),
           bytes.size());
  return stream.substr(0, size);
}

std::string inflated(std::string_view stream) {
  // This is all the room there is: a stream that expands to more than 4096 bytes fails the
  // expectation.
  std::string bytes(4096, '\0');
  uLongf size = bytes.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(bytes.data()), &size, util::as_bytes(stream).data(),
                       stream.size()),
            Z_OK);
  return bytes.substr(0, size);
}

// Sixteen hex digits give eight bytes, highest first: 259 becomes 00 00 00 00 00 00 01 03.
std::string header_for(uint64_t size) { return "ZLIB" + from_hex(util::format("%016llx", size)); }

// Null when the file is refused.
OwnedFile open_with(qiv_file_flags flags, const std::string& name, const std::string& contents) {
  OwnedFile file = open_bytes(build_object({{{name, data_flags, contents}}}));
  file->flags.set(flags);
  return qiv_check_format(*file, qiv_format::object) ? std::move(file) : nullptr;
}

TEST(Compression, AnInputIsExpandedOnRequest) {
  // Two zlib streams stand back to back and the header counts both, 256 + 3 = 259 (0x103), so
  // reading must go on after the first stream ends.
  const std::string stored = header_for(259) + deflated(text) + deflated("end");
  EXPECT_EQ(section_contents(*open_with({}, ".zdebug_info", stored), ".zdebug_info"), stored);

  const OwnedFile file = open_with(QIV_FILE_DECOMPRESS, ".zdebug_info", stored);
  EXPECT_THAT(describe_sections(*file), ElementsAre(".debug_info 103"));
  EXPECT_EQ(section_contents(*file, ".debug_info"), text + "end");
  EXPECT_FALSE(qiv_init_section_decompress_status(*file, *file->first_section));
  EXPECT_EQ(qiv_get_error(), qiv_error::invalid_operation);

  std::vector<uint8_t> cached(259, 'c');
  qiv_cache_section_contents(*file->first_section, cached);
  EXPECT_EQ(section_contents(*file, ".debug_info"), std::string(259, 'c'));
}

TEST(Compression, AStringSectionMayBeginWithTheSameLetters) {
  const std::string strings = "ZLIB_VERSION and more";
  // Taken for a header, the eight bytes "_VERSION" would be the size.
  const OwnedFile file = open_with(QIV_FILE_DECOMPRESS, ".debug_str", strings);
  EXPECT_EQ(section_contents(*file, ".debug_str"), strings);
}

TEST(Compression, AHeaderThatLiesIsAnError) {
  // The stream holds 256 bytes, so the header is one short, one over or far over. Opening still
  // succeeds; the error comes when the contents are fetched.
  for (const uint64_t size : {255, 257, 0x7fff0000}) {
    const OwnedFile file =
        open_with(QIV_FILE_DECOMPRESS, ".zdebug_info", header_for(size) + deflated(text));
    EXPECT_FALSE(qiv_malloc_and_get_section(*file, *file->first_section));
    EXPECT_EQ(qiv_get_error(), qiv_error::bad_value);
  }

  LibraryReports reports;
  // The low 32 bits are 0x100, the true size, so a reader that cut the size to 32 bits would
  // accept this header.
  const std::string too_large = header_for(0x100000100) + deflated(text);
  EXPECT_EQ(open_with(QIV_FILE_DECOMPRESS, ".zdebug_info", too_large), nullptr);
  EXPECT_THAT(reports.take(), testing::Contains("test.o: unable to initialize decompress status "
                                                "for section .zdebug_info"));
  for (const std::string& stored : {too_large, text}) {
    const OwnedFile file = open_with({}, ".zdebug_info", stored);
    EXPECT_FALSE(qiv_init_section_decompress_status(*file, *file->first_section));
    EXPECT_EQ(qiv_get_error(), qiv_error::wrong_format);
  }
}

TEST(Compression, AnInputIsCompressedOnRequestIfThatSavesRoom) {
  const std::string stored =
      section_contents(*open_with(QIV_FILE_COMPRESS, ".debug_info", text), ".zdebug_info");
  EXPECT_EQ(to_hex(stored.substr(0, 12)), "5a 4c 49 42 00 00 00 00 00 00 01 00");
  EXPECT_EQ(inflated(stored.substr(12)), text);

  // With 32 different characters there is nothing to gain once the 12-byte header is added, so
  // name and contents stay as they were.
  const std::string dense = "0123456789abcdefghijklmnopqrstuv";
  EXPECT_EQ(section_contents(*open_with(QIV_FILE_COMPRESS, ".debug_info", dense), ".debug_info"),
            dense);
}

TEST(Compression, AnOutputKeepsWhicheverFormIsSmaller) {
  const auto kept_form_of = [](const std::string& contents) {
    const ObjectBuilder object{{{{"debug", data_flags, contents}}}};
    object.file().flags.set(QIV_FILE_COMPRESS);
    qiv_section& section = object.section("debug");
    EXPECT_TRUE(qiv_compress_section(object.file(), section, util::as_bytes(contents)));
    // A section can go through this once, whichever form was kept.
    EXPECT_FALSE(qiv_compress_section(object.file(), section, section.contents));
    EXPECT_EQ(section.alignment_power, 0U);
    return section_contents(object.file(), "debug");
  };
  const std::string compressed = header_for(256) + deflated(text);
  EXPECT_EQ(inflated(kept_form_of(text).substr(12)), text);
  EXPECT_EQ(kept_form_of(compressed), compressed);
  // The header alone is longer than the five bytes, so the input is expanded.
  EXPECT_EQ(kept_form_of(header_for(5) + deflated("short")), "short");
}

}  // namespace
}  // namespace qiv
