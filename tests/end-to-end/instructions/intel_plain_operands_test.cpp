// The Intel operands that compilers write most are read by a shortcut, which must give what the
// general parser gives: the same object, relocations and symbols included, and the same messages.
// A unary "+" in front of a name sends the same operand down the general path.

#include <gtest/gtest.h>

#include "tests/support/assemble.h"

namespace tests {
namespace {

// "NAME" stands for the name.
const Lines forms = {
    "mov eax, NAME",
    "mov eax, NAME+4",
    "mov eax, NAME - 4",
    "push offset NAME",
    "push offset NAME+8",
    "mov eax, dword ptr [NAME]",
    "mov eax, [NAME+4]",
    "mov eax, [ebx+NAME]",
    "mov eax, [ebx + NAME - 4]",
    "mov eax, dword ptr [4*ecx+NAME]",
    "mov byte ptr [ebx+ecx+NAME+8], 1",
    "mov eax, dword ptr [ebx+NAME@SECREL32]",
    "mov eax, [NAME@SECREL32]",
    "mov eax, fs:[NAME]",
    "jmp NAME",
    "call NAME+2",
    "call dword ptr [NAME]",
    "jmp [NAME]",
    "jmp [NAME-4]",
    "jmp near ptr [NAME]",
    "jmp [ebx+NAME]",
    "lea eax, [NAME]",
    "mov [NAME], 5",
    "fld qword ptr [ebx+NAME]",
    "mov eax, [NAME+ebx]",
    "mov eax, NAME[ebx]",
};

// Labels ahead of their use and behind it, in another section, undefined, weak, common, absolute,
// equated, and names that are registers, words of the syntax or equates of registers.
const Lines names = {"early",  "late",   "elsewhere", "undefined", "weakling",
                     "shared", "number", "moving",    "alias",     "L_.str.1",
                     "ebx",    "st",     "dword",     "r",         "at@sign"};

const std::string definitions =
    "early: nop\n"
    "number = 5\n"
    "moving = early+1\n"
    "alias = early\n"
    ".weak weakling\n"
    ".comm shared, 4\n";
const std::string late_definitions =
    "late: nop\n"
    ".section .rdata\n"
    "elsewhere: .long 0\n"
    "L_.str.1: .byte 0\n"
    "at@sign: .byte 0\n";

struct Outcome {
  std::string object;
  std::string messages;
  int status = 0;
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Messages quote the operand, which the general path has with its "+".
Outcome assemble_forms(const std::string& heading, const std::string& name, bool is_general) {
  const std::string spelling = is_general ? "+" + name : name;
  std::string source = heading + definitions;
  for (const std::string& form : forms) source += replaced(form, "NAME", spelling) + "\n";
  const Assembly result = assemble(source + late_definitions, {"-Z"});
  const std::string messages = result.messages();
  return {result.has_object ? result.file : "",
          is_general ? replaced(messages, spelling, name) : messages, result.status};
}

void expect_shortcut_agrees(const std::string& heading) {
  for (const std::string& name : names) {
    SCOPED_TRACE(heading + name);
    const Outcome shortcut = assemble_forms(heading, name, false);
    const Outcome general = assemble_forms(heading, name, true);
    EXPECT_FALSE(shortcut.object.empty());
    EXPECT_EQ(to_hex(shortcut.object), to_hex(general.object));
    EXPECT_EQ(shortcut.messages, general.messages);
    EXPECT_EQ(shortcut.status, general.status);
  }
}

// Where names may be registers, where an equate may make one a register, where a symbol may have
// to be frozen where it is used, and in other code modes.
TEST(IntelPlainOperands, ShortcutAgreesWithTheGeneralParser) {
  const std::string headings[] = {
      ".intel_syntax noprefix\n",          ".intel_syntax prefix\n",
      ".intel_syntax noprefix\nr = ebx\n", ".intel_syntax noprefix\n.eqv future, late+4\n",
      ".intel_syntax noprefix\n.code16\n", ".intel_syntax noprefix\n.arch i286\n",
  };
  for (const std::string& heading : headings) expect_shortcut_agrees(heading);
}

}  // namespace
}  // namespace tests
