// Section attributes and padding, the sections that directives fill by themselves, and unwind
// tables.

#include <gtest/gtest.h>

#include "tests/support/assemble.h"

namespace tests {
namespace {

// The characteristics of the PE/COFF standard.
constexpr uint32_t code = 0x20000020;
constexpr uint32_t data = 0x40;
constexpr uint32_t uninitialised = 0x80;
constexpr uint32_t removed = 0x800;
constexpr uint32_t comdat = 0x1000;
constexpr uint32_t shared = 0x10000000;
constexpr uint32_t readable = 0x40000000;
constexpr uint32_t writable = 0x80000000;

uint32_t flags_of(const Object& object, std::string_view name) {
  return object.section(name).characteristics & ~0x00f00000U;
}

TEST(CoffSections, AttributeLettersActInOrder) {
  const std::pair<std::string, uint32_t> cases[] = {
      {"", data | readable | writable},
      {"a", data | readable | writable},
      {"dr", data | readable},
      {"rd", data | readable | writable},
      {"r", data | readable},
      {"x", code | readable},
      {"xr", code | readable},
      {"wx", code | readable | writable},
      {"xw", code | readable | writable},
      {"wrx", code | data | readable},
      {"b", uninitialised | readable | writable},
      {"nb", uninitialised | removed | readable | writable},
      {"s", data | shared | readable | writable},
      {"de", data | removed | readable | writable},
      {"yn", removed},
  };
  for (const auto& [letters, expected] : cases) {
    const Assembly result = assemble_cleanly(".section .x,\"" + letters + "\"; .space 4");
    EXPECT_EQ(flags_of(result, ".x"), expected) << letters;
    EXPECT_EQ(result.bytes(".x").empty(), (expected & uninitialised) != 0) << letters;
  }
  EXPECT_EQ(flags_of(assemble_cleanly(".sect .zem.linkonce.d.a; .byte 0"), ".zem.linkonce.d.a"),
            data | comdat | readable | writable);
}

TEST(CoffSections, BadAttributesAndNames) {
  expect_source_cases({
      {".section .data,\"x\"", "", "Warning: Ignoring changed section attributes for .data"},
      {".section .x,\"dr\"; .section .x; .section \".x\",\"dre\"", ""},
      {".section .x,\"q\"", "", "Warning: unknown section attribute 'q'"},
      {".section .x,\"l\"", "", "Warning: unsupported section attribute 'l'"},
      {".section \"*COM*\"", "", "Error: the section name `*COM*' is reserved"},
      {".mri 1\n .section .x", "", "Error: MRI mode not supported for this target"},
  });
}

TEST(CoffSections, ArePaddedToTheirAlignment) {
  for (const Command& options : {Command{}, Command{"--no-pad-sections"}}) {
    const Assembly result = assemble_cleanly(
        ".p2align 3; .long x; ret; .section .x,\"d4\"; .byte 1; .bss; .space 5", options);
    EXPECT_EQ(to_hex(result.section(".text").bytes.substr(0, 8)), "00 00 00 00 c3 90 90 90");
    EXPECT_EQ(to_hex(result.find_symbol(".text")->auxiliary.substr(0, 8)),
              "05 00 00 00 01 00 00 00");
    EXPECT_EQ(result.section(".x").bytes, '\1' + std::string(15, '\0'));
    EXPECT_EQ(result.section(".x").alignment_power, 4);
    EXPECT_EQ(result.section(".bss").size, 8);
  }
}

TEST(CoffSections, DirectivesWithSectionsOfTheirOwn) {
  const Assembly result = assemble_cleanly(
      ".text 1; .byte 2; .comm a,64,4; .comm b,8; .ident \"id\"; .comm c,1,5; .byte 3; .bss d,4\n"
      ".text; .byte 1");
  EXPECT_EQ(result.hex(), "01 02 03");
  EXPECT_EQ(result.bytes(".drectve"), " -aligncomm:\"a\",4 -aligncomm:\"c\",5");
  EXPECT_EQ(result.hex(".rdata$zzz"), "69 64 00");
  EXPECT_EQ(flags_of(result, ".rdata$zzz"), data | readable);
  EXPECT_EQ(result.symbol("a"), "*COM*+40 external");
  EXPECT_EQ(result.symbol("d"), ".bss+0 static");
}

TEST(CoffSections, StabHeaderCountsWhicheverSectionCameFirst) {
  for (const std::string opening : {"", ".section .stabstr; .text; "}) {
    const Assembly result = assemble_cleanly(opening + ".stabs \"a\",36,0,0,0; .stabn 68,0,1,0");
    const std::string header = result.bytes(".stab").substr(0, 12);
    EXPECT_EQ(to_hex(header.substr(0, 8)), "01 00 00 00 00 00 02 00");
    EXPECT_EQ(header[8], result.section(".stabstr").size);
  }
  EXPECT_EQ(assemble_cleanly(".section .stabstr; .byte 0; .section .stab; .byte 1").hex(".stab"),
            "01");
}

TEST(Unwind, EachProcedureGetsAnEntryBesideItsCode) {
  const Assembly result = assemble_cleanly(R"(
	nop
	.seh_proc plain
	ret
	.seh_endproc
	.seh_proc handled
	nop
	.seh_endprologue
	.seh_handler handler+2, 7
	.data
	.seh_code
	ret
	.seh_endproc
	.section .text$a, "x"
	.linkonce discard
	.seh_proc a
	.seh_handler @NULL, datum
	.seh_endproc
	.section .text.b$c, "x"
	.seh_proc b
	.seh_handler @1
	.seh_endproc)");
  EXPECT_EQ(result.hex(), "90 c3 90 c3");
  EXPECT_EQ(result.hex(".pdata"),
            "01 00 00 00 02 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 "
            "02 00 00 00 04 00 00 00 02 00 00 00 07 00 00 00 03 00 00 00");
  EXPECT_EQ(result.relocations(".pdata"),
            (Lines{"0 dir32 .text", "4 dir32 .text", "10 dir32 .text", "14 dir32 .text",
                   "18 dir32 .text", "1c dir32 handler", "24 dir32 .text"}));
  EXPECT_EQ(result.relocations(".pdata$a"),
            (Lines{"0 dir32 .text$a", "4 dir32 .text$a", "c dir32 datum", "10 dir32 .text$a"}));
  EXPECT_EQ(flags_of(result, ".pdata$a"), data | comdat | readable);
  EXPECT_EQ(result.bytes(".pdata.b$c").at(8), 1);
}

TEST(Unwind, MisusedDirectives) {
  const auto in_proc = [](const std::string& body) {
    return ".seh_proc f; " + body + "; .seh_endproc";
  };
  std::vector<SourceCase> cases{
      {".seh_proc", "", "Error: .seh_proc requires function label name"},
      {".seh_endproc", "", "Error: .seh_endproc used without .seh_proc"},
      {".seh_proc f", "", "Error: open SEH entry at end of file (missing .seh_endproc)"},
      {in_proc(".seh_proc g"), "", "Error: previous SEH entry not closed (missing .seh_endproc)"},
      {in_proc(".seh_endprologue; .seh_endprologue"), "",
       "Warning: duplicate .seh_endprologue in .seh_proc block"},
      {in_proc(".seh_handler"), "", "Error: .seh_handler requires a handler"},
      {in_proc(".seh_handler @2"), "", "Error: unknown constant value '@2' for handler"},
      {in_proc(".data") + "\n.text\nnop", "90",
       "Error: .seh_endproc used in segment '.data' instead of expected '.text'"},
  };
  for (const std::string name : {".seh_endprologue", ".seh_handler", ".seh_code"}) {
    cases.push_back({name, "", "Error: " + name + " used outside of .seh_proc block"});
  }
  for (const std::string name : {"pushreg", "savereg", "savexmm", "pushframe", "setframe",
                                 "stackalloc", "handlerdata", "eh", "32", "no32"}) {
    cases.push_back({in_proc(".seh_" + name + " %ebp, 8; nop"), "90",
                     "Warning: .seh_" + name + " ignored for this target"});
  }
  expect_source_cases(cases);
}

}  // namespace
}  // namespace tests
