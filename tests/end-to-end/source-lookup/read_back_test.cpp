// What the assembler writes of source positions, the library reads back.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "tests/support/assemble.h"
#include "tests/support/outside_view.h"
#include "tests/support/source_lookup.h"

namespace tests {
namespace {

// The answers for each offset, which must not depend on the order of asking. Directories are left
// out.
Lines answers(SourceLookup& lookup, std::vector<uint32_t> offsets,
              std::string_view section = ".text") {
  const auto ask = [&](uint32_t offset) {
    std::string answer = lookup.at(offset, section);
    const size_t slash = answer.rfind('/');
    if (slash != std::string::npos) answer.erase(answer.find(' ') + 1, slash - answer.find(' '));
    return answer;
  };
  Lines rising;
  for (const uint32_t offset : offsets) rising.push_back(ask(offset));
  // Asks again from the last offset to the first, so that anything the lookup keeps from an
  // earlier answer would show as a difference.
  for (size_t i = offsets.size(); i-- > 0;) EXPECT_EQ(ask(offsets[i]), rising[i]) << offsets[i];
  return rising;
}

TEST(ReadBack, DwarfOfEveryVersionCompressedOrNot) {
  std::string source = "nop\nmovl $1, %eax\n.section .other, \"x\"\nret\n.text\nnop\n";
  for (int i = 0; i < 20000; ++i) source += "nop\n";
  for (const char* version : {"--gdwarf-2", "--gdwarf-3", "--gdwarf-4", "--gdwarf-5"}) {
    for (const char* compression : {"--nocompress-debug-sections", "--compress-debug-sections"}) {
      SCOPED_TRACE(std::string{version} + compression);
      const Assembly assembly = assemble_cleanly(source, {version, compression});
      // The third character tells the two options apart: c in --compress, n in --nocompress.
      EXPECT_EQ(assembly.find_section(".zdebug_line") != nullptr, compression[2] == 'c');
      LibraryReports reports;
      SourceLookup lookup{assembly.file};
      EXPECT_EQ(
          answers(lookup, {0, 1, 5, 6, 20006}),
          (Lines{"?? test.s:1", "?? test.s:2", "?? test.s:2", "?? test.s:6", "?? test.s:20006"}));
      EXPECT_EQ(answers(lookup, {0}, ".other"), Lines{"?? test.s:4"});
      EXPECT_EQ(reports.take(), Lines{});
    }
  }
}

TEST(ReadBack, Stabs) {
  const Assembly plain =
      assemble_cleanly("nop\n.include \"more.s\"\nret", {"--gstabs"}, {{"more.s", "\n\nnop\n"}});
  SourceLookup without_functions{plain.file};
  EXPECT_EQ(answers(without_functions, {0, 1, 2}),
            (Lines{"?? test.s:1", "?? more.s:3", "?? test.s:3"}));

  SourceLookup functions{assemble_cleanly(R"(nop
movl $1, %eax
.func f
_f: nop
    ret
.endfunc
.func g
_g: movl $1, %eax
    ret
.endfunc)",
                                          {"--gstabs+"})
                             .file};
  // The code before the first function has lines, though no function.
  EXPECT_EQ(answers(functions, {0, 1, 3, 6, 7, 8, 12, 13}),
            (Lines{"?? test.s:1", "?? test.s:2", "?? test.s:2", "f test.s:4", "f test.s:5",
                   "g test.s:8", "g test.s:8", "g test.s:9"}));
  // The full path is checked here directly, since answers cuts directories away.
  EXPECT_TRUE(functions.at(6).starts_with("f /"));
}

TEST(ReadBack, DamagedStabs) {
  const SectionSpec text{".text", code_flags, "code"};
  // The first field is an offset of 9 into the strings. Empty strings or "abc" are too short for
  // it, while in "123456789a.c" it lands exactly on "a.c", which has no zero behind it.
  const std::string source_stab = from_hex("09000000 64 00 0000 00000000");
  const auto answer = [&](std::vector<RelocSpec> relocs, const std::string& strings) {
    return SourceLookup{
        build_object(
            {{text, {".stab", data_flags, source_stab, relocs}, {".stabstr", data_flags, strings}},
             {{"_f", ".text"}}})}
        .at(0);
  };
  LibraryReports reports;
  EXPECT_EQ(answer({}, ""), "?? ??:0");
  EXPECT_EQ(answer({}, "abc"), "?? ??:0");
  EXPECT_EQ(answer({}, "123456789a.c"), "?? a.c:0");
  // Offset 8 is the value field of the entry. A relocation type that cannot be applied there gives
  // up the whole lookup and is reported, whereas the short string tables above leave no report.
  EXPECT_EQ(answer({{8, qiv::QIV_RELOC_16, "_f"}}, "abc"), "none");
  EXPECT_EQ(reports.take(), Lines{"unsupported .stab relocation"});
}

// On Linux this is the highest resident size so far, in KiB. It never falls, so the difference of
// two calls shows only growth beyond the earlier peak.
long peak_memory_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A string table that claims far more than the file holds, with or without a place in the file, is
// not read: the lookup costs no more memory than the file is long.
TEST(ReadBack, StabStringsLargerThanTheFile) {
  constexpr long memory_to_spare_kib = 256 * 1024;
  const long peak_before = peak_memory_kib();
  const std::string object =
      build_object({{{".text", code_flags, "code"},
                     {".stab", data_flags, from_hex("01000000 64 00 0000 00000000")},
                     {".stabstr", data_flags, "\0a.c"}},
                    {{"_f", ".text"}}});
  // A COFF file header has 20 bytes and each section header 40, so the third section's header
  // starts at 100. Its size field is at 16 and its file position at 20.
  constexpr size_t strings_header = 20 + 2 * 40;
  // This is 1.5 GiB, far above the 256 MiB to spare, so a buffer of the claimed size that was
  // filled would break the limit.
  constexpr uint32_t claimed = 0x60000000;
  // The first round keeps the position that the object was built with; the second sets it to 0,
  // which means no data in the file.
  for (const uint32_t position : {peek(object, strings_header + 20), 0U}) {
    const std::string damaged =
        poked(poked(object, strings_header + 16, 4, claimed), strings_header + 20, 4, position);
    LibraryReports reports;
    EXPECT_EQ(SourceLookup{damaged}.at(0), "?? ??:0") << position;
  }
  EXPECT_LT(peak_memory_kib() - peak_before, memory_to_spare_kib);
}

TEST(ReadBack, CoffLineNumbers) {
  const auto function = [](const std::string& name, int line) {
    return util::format(R"(.def %1$s; .scl 2; .type 32; .endef
.globl %1$s
%1$s:
.def .bf; .val .; .scl 101; .line %2$d; .endef
.ln 2; nop; nop
.ln 4; ret
.def .ef; .val .; .scl 101; .line 5; .endef
)",
                        name, line);
  };
  // The skipped bytes reach past offset 0x104, so that the last question still falls inside the
  // section.
  SourceLookup lookup{
      assemble_cleanly(".file \"a.c\"\n" + function("_f", 10) + function("_g", 20) + ".skip 300")
          .file};
  // Far enough behind the last function, no line holds the code, and so no source file does.
  EXPECT_EQ(answers(lookup, {0, 1, 2, 3, 5, 3 + 0x100, 3 + 0x101}),
            (Lines{"_f a.c:11", "_f a.c:11", "_f a.c:13", "_g a.c:21", "_g a.c:23", "_g a.c:23",
                   "?? ??:0"}));
}

}  // namespace
}  // namespace tests
