/*
 * Checks that compressing debug sections changes only how they are stored. The same source is
 * assembled with and without the option, sections are compared pair by pair, and those that were
 * renamed are inflated with zlib and held against the plain bytes.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "tests/support/assemble.h"
#include "tests/support/compile.h"

namespace tests {
namespace {

const Command compress{"--compress-debug-sections"};

// "ZLIB", the size in eight bytes with the high one first, and a zlib stream.
std::string inflate_section(const std::string& stored) {
  EXPECT_EQ(stored.substr(0, 4), "ZLIB");
  const util::Bytes bytes = util::as_bytes(stored);
  std::string plain(util::load_big_endian(&bytes[4], 8), '\0');
  // On entry this is the room in the buffer, and zlib replaces it with the bytes written.
  // Comparing it afterwards catches a stream shorter than the stored size claims.
  uLongf size = plain.size();
  EXPECT_EQ(
      uncompress(reinterpret_cast<Bytef*>(plain.data()), &size, &bytes[12], bytes.size() - 12),
      Z_OK);
  EXPECT_EQ(size, plain.size());
  return plain;
}

// Returns the names of the sections that were compressed.
Lines compare_with_plain_run(const std::string& source) {
  const Assembly plain = assemble_cleanly(source);
  const Assembly packed = assemble_cleanly(source, compress);
  Lines names;
  EXPECT_EQ(plain.sections.size(), packed.sections.size());
  for (size_t i = 0; i < plain.sections.size(); ++i) {
    const ObjectSection& before = plain.sections[i];
    const ObjectSection& after = packed.sections.at(i);
    SCOPED_TRACE(before.name);
    // Relocations have to be the same even for a compressed section, so their offsets refer to the
    // plain contents.
    EXPECT_EQ(after.relocations, before.relocations);
    // Only a new name marks a section as compressed: .debug_info turns into .zdebug_info. With the
    // old name, its bytes must not differ.
    if (after.name == before.name) {
      EXPECT_TRUE(after.bytes == before.bytes);
      continue;
    }
    names.push_back(after.name);
    EXPECT_EQ(after.name, ".z" + before.name.substr(1));
    EXPECT_LT(after.size, before.size);
    EXPECT_TRUE(inflate_section(after.bytes) == before.bytes);
  }
  return names;
}

TEST(Compression, CompilerOutputInflatesToThePlainBytes) {
  const Lines names =
      compare_with_plain_run(compile_to_assembly(stb_source("stb_truetype"), {"-O1", "-g"}));
  for (const char* name : {".zdebug_info", ".zdebug_line", ".zdebug_str", ".zdebug_abbrev"}) {
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
  }
}

TEST(Compression, OnlyDebugSectionsThatGain) {
  // The first section has 301,008 very regular bytes. The short and the dense one have too little
  // to gain, .debug_nops stays plain in spite of its zeros, and .debugger lacks the underscore of
  // a debug section's name.
  EXPECT_EQ(compare_with_plain_run(R"(
	.section .debug_fill; .long x+5; .fill 100000,3,0x030201; .space 1000; .secrel32 y
	.section .debug_short; .space 28
	.section .debug_dense; .ascii "abcdefghijklmnopqrstuvwxyz0123456789"
	.section .debug_nops; .space 1000; .nops 5
	.section .debugger; .space 1000)"),
            Lines{".zdebug_fill"});
}

}  // namespace
}  // namespace tests
