// The ".cfi_*" directives and the frame sections that they give. The expected bytes are those of
// the DWARF standard's encodings.

#include <gtest/gtest.h>

#include "tests/end-to-end/debug-information/debug_readers.h"
#include "tests/support/emulator.h"

namespace tests {
namespace {

using testing::IsSubstring;

std::string function(const std::string& body) {
  return ".cfi_startproc\n" + body + "\n.cfi_endproc\n";
}

// The bytes that the directives add to an FDE. Two window saves fence them off.
std::string instructions(const std::string& body) {
  const std::string fence = "\n.cfi_escape 0x2d, 0x2d\n";
  const std::string hex = assemble_cleanly(function(fence + body + fence)).hex(".eh_frame");
  // The 6 skips "2d 2d " with its space, and the 1 taken off below drops the space before the
  // closing fence. That fence is searched from the back because the body may hold 2d itself. With
  // an empty body the fences touch, end equals start, and the result is "".
  const size_t start = hex.find("2d 2d") + 6;
  const size_t end = hex.rfind("2d 2d");
  return end > start ? hex.substr(start, end - start - 1) : "";
}

// "C" or "F" for each entry.
std::string entry_kinds(const std::string& object) {
  std::string kinds;
  for (const std::string& line : split_lines(dwarfdump(object, {"--eh-frame"}))) {
    if (line.ends_with(" CIE")) kinds += 'C';
    if (line.find(" FDE ") != std::string::npos) kinds += 'F';
  }
  return kinds;
}

TEST(CallFrames, OneFunctionInBothSections) {
  const Assembly result = assemble_cleanly(".cfi_sections .eh_frame, .debug_frame\n" +
                                           function("pushl %ebp; .cfi_def_cfa_offset 8; ret"));
  // The push is one byte long, so 41 advances by 1 before 0e 08 sets the offset to 8. The CIE
  // takes 0x14 bytes, which puts the pointer to it at 0x18 and the address of the function at
  // 0x1c, the two places that need relocations.
  EXPECT_EQ(result.hex(".debug_frame"),
            "10 00 00 00 ff ff ff ff 01 00 01 7c 08 0c 04 04 88 01 00 00 "
            "10 00 00 00 00 00 00 00 00 00 00 00 02 00 00 00 41 0e 08 00");
  EXPECT_EQ(result.relocations(".debug_frame"),
            (Lines{"18 secrel32 .debug_frame", "1c dir32 .text"}));
  // Here the pointer to the CIE is a distance back from its own field: the field is at 0x1c and
  // holds 1c, which leads to 0 without a relocation. The address field holds 4 because DISP32
  // counts from the end of the field, while the encoding 1b counts from its start.
  EXPECT_EQ(result.hex(".eh_frame"),
            "14 00 00 00 00 00 00 00 01 7a 52 00 01 7c 08 01 1b 0c 04 04 88 01 00 00 "
            "10 00 00 00 1c 00 00 00 04 00 00 00 02 00 00 00 00 41 0e 08");
  EXPECT_EQ(result.relocations(".eh_frame"), Lines{"20 DISP32 .text"});
}

TEST(CallFrames, EncodeEachInstruction) {
  // Saved places are divided by the data alignment of -4, so -12 becomes 3 and 8 becomes -2,
  // written 7e in the signed forms. Registers up to 63 fit into the opcode, as in 83 for register
  // 3, but 64 needs the longer form 05 40. Adjustments start from the offset 4 that holds on
  // entry, and restoring a state brings back its offset as well: 40 is dropped, and 4+4 gives 0e
  // 08.
  const std::pair<std::string, std::string> cases[] = {
      {".cfi_def_cfa %ebp, 200; .cfi_def_cfa esp, -8", "0c 05 c8 01 12 04 02"},
      {".cfi_def_cfa_register 5; .cfi_def_cfa_offset -4", "0d 05 13 01"},
      {".cfi_adjust_cfa_offset 4; .cfi_adjust_cfa_offset 4", "0e 08 0e 0c"},
      {".cfi_offset %ebx, -12; .cfi_offset 64, -8; .cfi_offset 3, 8", "83 03 05 40 02 11 03 7e"},
      {".cfi_val_offset 3, -8; .cfi_val_offset 3, 8", "14 03 02 15 03 7e"},
      {".cfi_def_cfa_offset 8; .cfi_rel_offset %esi, 0", "0e 08 86 02"},
      {".cfi_register %eip, %ecx; .cfi_same_value 7", "09 08 01 08 07"},
      {".cfi_restore %ebx, 64; .cfi_undefined 1 , 2", "c3 06 40 07 01 07 02"},
      {".cfi_remember_state; .cfi_def_cfa_offset 40; .cfi_restore_state; .cfi_adjust_cfa_offset 4",
       "0a 0e 28 0b 0e 08"},
      {".cfi_window_save; .cfi_escape 0x2e, later; .cfi_negate_ra_state; .cfi_escape 0; later = 16",
       "2d 2e 10 2d 00"},
      {".cfi_val_encoded_addr 3, 0, 0x1234", "16 03 05 03 34 12 00 00"},
      {".cfi_val_encoded_addr 3, 2, 0x1234", "16 03 04 f1 02 34 12"},
      {".linkonce discard; .cfi_same_value 7", "08 07"},
  };
  for (const auto& [body, bytes] : cases) EXPECT_EQ(instructions(body), bytes) << body;
}

TEST(CallFrames, AdvancesTakeTheShortestFormWithinAndAcrossFrags) {
  // The distances lie on both sides of each limit: 63 is the last that fits into the opcode, 255
  // into one byte and 65535 into two. A distance of 0 gives no advance.
  const std::pair<int, std::string> cases[] = {{0, ""},
                                               {63, "7f"},
                                               {64, "02 40"},
                                               {255, "02 ff"},
                                               {256, "03 00 01"},
                                               {65535, "03 ff ff"},
                                               {65536, "04 00 00 01 00"}};
  for (const auto& [distance, bytes] : cases) {
    const std::string size = std::to_string(distance);
    EXPECT_EQ(instructions(".fill " + size), bytes) << size;
    EXPECT_EQ(instructions(".org " + size), bytes) << size;
  }
}

TEST(CallFrames, ShareACieOnlyWhenAllOfItIsEqual) {
  // Rules given before the first instruction of a function belong to the CIE, so a leading
  // .cfi_offset is enough to tell two of them apart.
  const std::pair<std::string, std::string> first_and_second[] = {
      {"", ".cfi_personality 0, p"},
      {".cfi_personality 0, p", ".cfi_personality 0, q"},
      {".cfi_personality 0, p", ".cfi_personality 0, p + 4"},
      {".cfi_personality 0, 1", ".cfi_personality 3, 1"},
      {"", ".cfi_lsda 0, p"},
      {"", ".cfi_signal_frame"},
      {"", ".cfi_return_column 3"},
      {"", ".cfi_offset 3, -8"},
      {".cfi_offset 3, -8", ".cfi_offset 3, -12"},
  };
  for (const auto& [first, second] : first_and_second) {
    // The four functions alternate between the two kinds. The first two bring a CIE each and the
    // last two reuse them, which gives CFCFFF. The .cfi_undefined behind the nop belongs to the
    // FDE and must not force another CIE.
    const std::string pair =
        function(first + "\nret") + function(second + "\nnop; .cfi_undefined 1");
    EXPECT_EQ(entry_kinds(assemble_cleanly(pair + pair).file), "CFCFFF") << second;
  }
}

TEST(CallFrames, PointersReachTheirTargetsAfterLinking) {
  // The code is linked at 0x401000, so _start is at 0x401001 behind the nop, routine at 0x401002
  // and table at 0x401004. The personality is routine + 1, or 0x401003. One pointer is relative
  // and the other absolute, and both must come out right.
  const Assembly result = assemble_cleanly(
      ".cfi_sections .eh_frame, .debug_frame\n.globl _start\nnop\n_start:\n" +
      function(".cfi_personality 0x1b, routine + 1; .cfi_lsda 0, table; .cfi_signal_frame; ret") +
      "routine: nop; nop; table: .long 0");
  const std::string dump = dwarfdump(link_image({result.file}, {"/debug:dwarf"}), {"--eh-frame"});
  // If the heading is missing, find gives npos and substr throws, so the test fails here and does
  // not search the wrong section.
  const std::string eh_frame = dump.substr(dump.find(".eh_frame contents"));
  for (const char* part : {"\"zPLRS\"", "Personality Address: 0000000000401003",
                           "LSDA Address: 0000000000401004", "pc=00401001...00401002"}) {
    EXPECT_PRED_FORMAT2(IsSubstring, part, eh_frame);
  }
  // In .debug_frame the augmentation is just "S", the 53 00 behind the version. The personality
  // and the LSDA are left to .eh_frame.
  EXPECT_PRED_FORMAT2(IsSubstring, "ff ff ff ff 01 53 00 01 7c 08", result.hex(".debug_frame"));
}

TEST(CallFrames, LinkOnceCodeGetsLinkOnceSections) {
  const auto in_section = [](const std::string& name) {
    return ".section " + name + ", \"x\"\n.linkonce discard\n" + function("ret");
  };
  const Assembly result = assemble_cleanly(".cfi_sections .eh_frame, .debug_frame\n" +
                                           function("ret") + in_section(".text$f.g") +
                                           in_section(".text.h") + ".text\n" + function("ret"));
  constexpr uint32_t comdat = 0x1000;
  // The frame section takes over what follows ".text" in the name of the code section, so each
  // discarded function takes its own frames with it.
  for (const char* name : {".eh_frame$f.g", ".eh_frame.h", ".debug_frame$f.g", ".debug_frame.h"}) {
    EXPECT_NE(result.section(name).characteristics & comdat, 0U) << name;
  }
  EXPECT_EQ(result.section(".eh_frame").characteristics & comdat, 0U);
  // Both plain functions share one section and one CIE, though other sections come between them.
  // Their FDEs are 0x14 bytes long, so the address fields are at 0x20 and 0x34.
  EXPECT_EQ(result.relocations(".eh_frame"), (Lines{"20 DISP32 .text", "34 DISP32 .text"}));
  EXPECT_EQ(result.relocations(".eh_frame.h"), Lines{"20 DISP32 .text.h"});
}

TEST(CallFrames, CieVersionsAndLabels) {
  const std::string source =
      ".cfi_startproc simple; .cfi_return_column 200; .cfi_label here; .cfi_endproc";
  // Version 1 stores the return column 200 as the single byte c8, and later versions as the two
  // bytes c8 01. Version 4 also puts an address size of 4 and a segment size of 0 behind the
  // augmentation string.
  const std::pair<std::string, std::string> cases[] = {{"1", "01 7a 52 00 01 7c c8 01 1b 00"},
                                                       {"3", "03 7a 52 00 01 7c c8 01 01 1b"},
                                                       {"4", "04 7a 52 00 04 00 01 7c c8 01"}};
  for (const auto& [version, bytes] : cases) {
    const Assembly result = assemble_cleanly(source, {"--gdwarf-cie-version=" + version});
    EXPECT_EQ(to_hex(result.bytes(".eh_frame").substr(8, 10)), bytes);
    // The CIE has 17, 18 or 20 bytes depending on the version, and padding makes each of them 20.
    // The 17 bytes of the FDE before its instructions then put the label at 0x14 + 0x11 = 0x25.
    EXPECT_TRUE(result.symbol("here").starts_with(".eh_frame+25 "));
  }
  // The instructions are written to two sections, but the label is defined once, in .eh_frame.
  const Assembly both = assemble_cleanly(".cfi_sections .eh_frame, .debug_frame\n" + source);
  EXPECT_TRUE(both.symbol("here").starts_with(".eh_frame+25 "));
}

TEST(CallFrames, ReportBadInput) {
  const Complaint cases[] = {
      {".cfi_offset 1, 4", "CFI instruction used without previous .cfi_startproc"},
      {function(".data; .cfi_lsda 0xff; .text"),
       "CFI instruction used without previous .cfi_startproc"},
      {function(".cfi_startproc"), "previous CFI entry not closed (missing .cfi_endproc)"},
      {".cfi_endproc", ".cfi_endproc without corresponding .cfi_startproc"},
      {".cfi_startproc", "open CFI at the end of file; missing .cfi_endproc directive"},
      {".cfi_startproc plain; .cfi_endproc",
       "junk at end of line, first unrecognized character is `p'"},
      {function(".cfi_restore -1"), "bad register expression"},
      {function(".cfi_register 1 2"), "missing separator"},
      {function(".cfi_offset 1, -6"), "register save offset not a multiple of 4"},
      {function(".cfi_def_cfa_offset -6"), "register save offset not a multiple of 4"},
      {function(".cfi_def_cfa 4, -1"), "register save offset not a multiple of 4"},
      {function(".cfi_restore_state"), "CFI state restore without previous remember"},
      {function(".cfi_return_column 256"), "return column number 256 overflows in CIE version 1"},
      {function("") + ".cfi_sections .debug_frame; .cfi_sections .eh_frame",
       "inconsistent uses of .cfi_sections"},
      {".cfi_sections .eh_frame, 1", "junk at end of line, first unrecognized character is `,'"},
      {function(".cfi_personality 1, p"), "invalid or unsupported encoding in .cfi_personality"},
      {function(".cfi_lsda 0x30, p"), "invalid or unsupported encoding in .cfi_lsda"},
      {function(".cfi_lsda 0"), ".cfi_lsda requires encoding and symbol arguments"},
      {function(".cfi_personality 0x1b, 4"), "wrong second argument to .cfi_personality"},
      {function(".cfi_val_encoded_addr 1, 0, a - b"),
       "wrong third argument to .cfi_val_encoded_addr"},
      {function(".cfi_escape 0x100000000"), "bignum invalid"},
      {".cfi_fde_data 1", ".cfi_fde_data is not supported for this target"},
      {"here: " + function(".cfi_label here"), "symbol `here' is already defined"},
  };
  for (const auto& [source, message] : cases) {
    // The whole output is compared, so each source must give exactly this one message and no
    // others that follow from it.
    EXPECT_EQ(assemble(source).messages(), "Error: " + message) << source;
  }
}

}  // namespace
}  // namespace tests
