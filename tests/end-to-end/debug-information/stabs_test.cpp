// Stabs from directives, and those that the assembler makes for its own source.

#include <gtest/gtest.h>

#include "tests/end-to-end/debug-information/debug_readers.h"
#include "utility-library/byte_reader.h"

namespace tests {
namespace {

// "type other description value string" for each entry, the header entry first.
Lines stabs(const Object& object, const std::string& section = ".stab") {
  const std::string entries = object.bytes(section);
  const std::string strings = object.bytes(section + "str");
  Lines lines;
  for (util::ByteReader in{util::as_bytes(entries)}; in.remaining() != 0;) {
    // An entry is 12 bytes: string offset, type, other, description and value. The string runs to
    // its zero byte, and at() throws if the offset lies outside the string section.
    const char* string = &strings.at(in.u32());
    std::ostringstream line;
    // The plus signs turn bytes into integers, which would otherwise print as characters. The
    // reads must run from left to right, which << guarantees since C++17.
    line << +in.u8() << ' ' << +in.u8() << ' ' << in.u16() << ' ' << in.u32() << ' ' << string;
    EXPECT_TRUE(in.ok());
    lines.push_back(line.str());
  }
  return lines;
}

TEST(Stabs, DirectivesWriteOneEntryEach) {
  const Assembly result = assemble_cleanly(R"(.stabs "x", 100, 1, -2, 7
    nop; nop
    here: .stabn 68, 0, 4, here + 1
    .stabd 68, 0, 5
    .xstabs ".mine", "y", 32, 0, 0, 9
    ret)");
  EXPECT_EQ(result.bytes(".stabstr"), std::string("\0test.s\0x\0", 10));
  const std::string string_size = std::to_string(result.section(".stabstr").size);
  // The header counts the three entries behind it and gives the size of the strings, and -2 wraps
  // to 65534 in 16 bits. In .mine both header numbers stay 0.
  EXPECT_EQ(stabs(result), (Lines{"0 0 3 " + string_size + " test.s", "100 1 65534 7 x",
                                  "68 0 4 3 ", "68 0 5 2 "}));
  // The value lies 8 bytes into an entry, so the relocations are at 24 + 8 = 0x20 and 36 + 8 =
  // 0x2c.
  EXPECT_EQ(result.relocations(".stab"), (Lines{"20 dir32 .text", "2c dir32 .text"}));
  EXPECT_EQ(stabs(result, ".mine"), (Lines{"0 0 0 0 test.s", "32 0 0 9 y"}));
  EXPECT_EQ(result.hex(), "90 90 c3");
}

TEST(Stabs, DescribeTheAssemblersOwnSource) {
  const Scratch scratch;
  scratch.write("it\"s\\.inc", "\n\nincl %eax\n");
  const Assembly result =
      assemble(scratch, R"(nop; nop
    .func f
    _f: pushl %ebp
    .include "it\"s\\.inc"
    ret
    .endfunc
    hlt)",
               {"--gstabs+", "--debug-prefix-map", scratch.directory() + "=/top"});
  ASSERT_EQ(result.err, "");
  const Lines entries = stabs(result);
  // Inside the function, line addresses count from its start: incl at 3 is 1 from f at 2. The
  // closing 36 entry gives the length 3, and hlt after it has its plain address 5.
  EXPECT_EQ(Lines(entries.begin() + 1, entries.end()),
            (Lines{"100 0 0 0 /top/", "100 0 0 0 test.s", "68 0 1 0 ", "128 0 0 0 void:t1=1",
                   "36 0 3 2 f:F1", "68 0 3 0 ", "132 0 0 3 it\"s\\.inc", "68 0 3 1 ",
                   "132 0 0 4 test.s", "68 0 5 2 ", "36 0 0 3 ", "68 0 7 5 "}));
  EXPECT_EQ(stabs(assemble_cleanly("nop", {"--gstabs"})).size(), 3U);
}

TEST(Stabs, BadOperandsNeverBreakTheEntries) {
  const std::pair<Complaint, size_t> cases[] = {
      {{".stabs 1", "Error: missing string\nWarning: .stabs: missing string"}, 0},
      {{".stabs \"a\" 1", "Warning: .stabs: missing comma"}, 0},
      {{".stabd 1, 2", "Warning: .stabd: missing comma"}, 0},
      {{".stabn 1, 2, 3", "Warning: .stabn: missing comma"}, 0},
      {{".xstabs \".a\" \"b\"", "Error: comma missing in .xstabs"}, 0},
      {{".stabn 1, 2, 70000, 0",
        "Warning: .stabn: description field '11170' too big, try a different debug format"},
       12},
      {{".stabn 1, 2, 3,", "Warning: zero assumed for missing expression"}, 12},
      {{".stabn 1, 2, 3, 4, 5", "Error: junk at end of line, first unrecognized character is `,'"},
       12},
  };
  for (const auto& [complaint, size] : cases) {
    // The leading .stabd brings the header and one entry, 24 bytes, so size is what the bad line
    // adds: nothing or one whole entry. With -Z there is an object to look at in spite of errors.
    const Assembly result = assemble(".stabd 0, 0, 0\n" + complaint.source + "\nret", {"-Z"});
    EXPECT_TRUE(result.messages().starts_with(complaint.message)) << result.err;
    EXPECT_EQ(result.bytes(".stab").size(), 24 + size) << complaint.source;
    EXPECT_EQ(result.hex(), "c3");
  }
}

}  // namespace
}  // namespace tests
