// A data value that is a name, or a name minus a name, is read by a shortcut, which must give what
// the general parser gives: the same object, relocations and symbols included, and the same
// messages. A unary "+" in front sends the same expression down the general path.

#include "tests/end-to-end/data-and-symbols/cases.h"

namespace tests {
namespace {

const Lines directives = {".byte", ".short", ".long", ".quad", ".secrel32", ".value"};

// Labels on either side of a branch that may grow, ahead of their use and behind it, in another
// section, undefined, weak, a weak reference, absolute, local ones (which the table keeps in small
// records until they need more), and names given by ".eqv", which each use freezes.
const std::string definitions =
    ".text\n"
    "early: nop\n"
    "Learly: nop\n"
    "jmp late\n"
    "after_jump: nop\n"
    "Lafter_jump: nop\n"
    ".section .rdata\n"
    "elsewhere: .byte 0\n"
    "Lelsewhere: .byte 0\n"
    "number = 5\n"
    "Lnumber = 6\n"
    ".struct 4\n"
    "Lfield:\n"
    "negative = -3\n"
    "counter = 1\n"
    ".weak weakling\n"
    ".weakref alias, aliased\n";
const std::string forward_references =
    ".eqv moving, counter+1\n"
    ".eqv here, .\n";
const std::string late_definitions =
    ".text\n"
    "late: nop\n"
    "Llate: nop\n"
    ".fill 200, 1, 0x90\n"
    "latest: ret\n"
    "counter = 7\n";

// clang-format off
const Lines expressions = {
    "early", "after_jump-early", "early-after_jump", "late", "late-early", "latest-late",
    "early-latest", "undefined", "undefined-early", "early-undefined", "elsewhere-early",
    "early-elsewhere", "number", "negative", "number-negative", "early-number", "number-early",
    "moving", "moving-early", "here", "here-anchor", "anchor-here", "weakling", "weakling-early",
    "$dollar", "at@sign", "eax", "dword", "offset", "r", "r-early", "early-r", "early-early",
    "late-late", "a-b-c", "early -late", "early- late", "early-", "early-1", "early-.",
    "early,late", "early-late,late-early", "early)", "early-late(", "early;.long late", "L1-L2",
    "x2 y", "Learly", "Lafter_jump-Learly", "Llate-Learly", "Learly-Llate", "Llate-early",
    "Lelsewhere-Learly", "Lnumber", "Lnumber-Learly", "Learly-Lnumber", "Learly-L1", "Lundefined", "Lfield", "Lfield-Lfield", "Lfield-Learly", "alias", "Learly-alias"};
// clang-format on

struct Outcome {
  std::string object;
  std::string messages;
  int status = 0;
};

struct Setting {
  std::string heading;
  std::string section = ".data";
  Command options = {};
  bool refers_forward = true;
};

Outcome assemble_each(const Setting& setting, const Lines& chosen, const std::string& sign) {
  std::string source = setting.heading + definitions +
                       (setting.refers_forward ? forward_references : "") + setting.section +
                       "\nanchor:\n";
  for (const std::string& expression : chosen) {
    source += "counter = counter + 1\n";
    for (const std::string& directive : directives)
      source += directive + " " + sign + expression + "\n";
  }
  Command options = setting.options;
  options.push_back("-Z");
  const Assembly result = assemble(source + late_definitions, options);
  return {result.has_object ? result.file : "", result.messages(), result.status};
}

bool operator==(const Outcome& a, const Outcome& b) {
  return a.object == b.object && a.messages == b.messages && a.status == b.status;
}

// All the expressions in one run; one run for each when they disagree, to name the culprits.
void expect_shortcut_agrees(const Setting& setting) {
  SCOPED_TRACE(setting.heading + setting.section);
  const Outcome shortcut = assemble_each(setting, expressions, "");
  EXPECT_FALSE(shortcut.object.empty());
  if (shortcut == assemble_each(setting, expressions, "+")) return;
  ADD_FAILURE() << "the shortcut disagrees";
  for (const std::string& expression : expressions) {
    const Outcome one = assemble_each(setting, {expression}, "");
    const Outcome general = assemble_each(setting, {expression}, "+");
    EXPECT_EQ(to_hex(one.object), to_hex(general.object)) << expression;
    EXPECT_EQ(one.messages, general.messages) << expression;
    EXPECT_EQ(one.status, general.status) << expression;
  }
}

// Where names may be registers, operator words or equates of registers, where the data may not go,
// where it is watched for call-frame advances, and where no reference waits to be frozen.
TEST(PlainNames, ShortcutAgreesWithTheGeneralParser) {
  const Setting settings[] = {
      {""},
      {"r = %eax\n"},
      {".intel_syntax noprefix\n"},
      {".intel_syntax prefix\n"},
      {".att_syntax noprefix\n"},
      {"", ".bss"},
      {"", ".struct 0"},
      {"", ".section .eh_frame,\"dr\""},
      {"", ".data", {"-mnaked-reg"}},
      {"", ".data", {"-M"}},
      {"", ".data", {"-L"}},
      {"", ".data", {}, false},
      {"", ".bss", {}, false},
  };
  for (const Setting& setting : settings) expect_shortcut_agrees(setting);
}

}  // namespace
}  // namespace tests
