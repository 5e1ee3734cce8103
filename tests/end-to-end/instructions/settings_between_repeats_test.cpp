// What is remembered of a statement serves only under the settings that it was made under. Each
// case writes a statement, a setting, and the statement again, and the second must come out as it
// does in a source of its own behind the setting, where nothing was remembered of it: bytes,
// relocations and messages. Most settings change what the statement means, so an entry of the
// first that served the second would show; a few hold only while a directive reads its operands,
// and must leave it as it was.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/assemble.h"

namespace tests {
namespace {

struct Case {
  std::string setup;  // before all, and no code
  std::string statement;
  std::string setting;
  bool changes_it = true;  // the second comes out otherwise than the first
};

const std::string intel = ".intel_syntax noprefix";

const Case cases[] = {
    // The plain cache, the cache of numbers and the cache of names.
    {"", "movl %eax,%ebx", ".code16"},
    {"", "movl $1000,%eax", ".code16"},
    {"", "movl _g,%eax", ".code16"},
    {"", "movl 8(%esp),%ecx", ".code16vix"},
    {".code16", "pushl $1000", ".code32"},
    {"", "push 4", intel},
    {intel, "push 4", ".att_syntax"},
    {intel, "mov eax, ebx", ".att_syntax noprefix"},
    {intel, "mov eax, dword ptr [esp + 8]", ".att_syntax noprefix"},
    // Template choices, mnemonic words and the words of Intel operands.
    {"", "fsubp %st,%st(1)", ".intel_mnemonic"},
    {".intel_mnemonic", "fsubp %st,%st(1)", ".att_mnemonic"},
    {"", "cmovl %eax,%ebx", ".arch i386"},
    {".arch i486", "bswap %eax", ".arch i386"},
    {".allow_index_reg", "leal (%eax,%eiz,1),%ebx", ".disallow_index_reg"},
    {"", "addps %xmm0,%xmm1", ".sse_check warning"},
    {".sse_check error", "addps %xmm0,%xmm1", ".sse_check none"},
    // A name equated to a register, after which any name may be one.
    {intel, "mov eax, q", "r = ecx", false},
    {"", "pushl q", "r = %ecx", false},
    {"", "movl q,%eax", ".set r,%ecx", false},
    // Settings that a directive changes only while it reads its operands.
    {"", "movl %eax,%ebx", ".cfi_startproc\n.cfi_def_cfa_register %ebp\n.cfi_endproc", false},
    {intel, "mov eax, ebx", ".cfi_startproc\n.cfi_offset ebp, -8\n.cfi_endproc", false},
    {"", "movl $1000,%eax", ".slong 5", false},
};

std::string joined(const std::string& first, const std::string& second) {
  if (first.empty() || second.empty()) return first + second;
  return first + "\n" + second;
}

// Without their offsets, which the first statement moves.
Lines relocation_kinds(const Assembly& assembly) {
  Lines kinds;
  for (const std::string& relocation : assembly.relocations()) {
    kinds.push_back(relocation.substr(relocation.find(' ') + 1));
  }
  return kinds;
}

Lines concatenated(Lines first, const Lines& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

TEST(SettingsBetweenRepeats, GiveWhatASourceWithoutTheFirstGives) {
  for (const Case& row : cases) {
    SCOPED_TRACE(row.statement + " / " + row.setting);
    const Scratch scratch;
    // What "-Z" keeps after an error shows which statements were dropped.
    const auto run = [&](const std::string& body) {
      return assemble(scratch, row.setup + "\n" + body, {"-Z"});
    };
    const Assembly first = run(row.statement);
    const Assembly setting = run(row.setting);
    const Assembly second = run(row.setting + "\n" + row.statement);
    const Assembly both = run(row.statement + "\n" + row.setting + "\n" + row.statement);
    EXPECT_EQ(both.hex(), to_hex(first.bytes() + second.bytes()));
    EXPECT_EQ(both.messages(), joined(first.messages(), second.messages()));
    EXPECT_EQ(relocation_kinds(both),
              concatenated(relocation_kinds(first), relocation_kinds(second)));
    const bool differ = second.bytes() != setting.bytes() + first.bytes() ||
                        second.messages() != joined(setting.messages(), first.messages());
    EXPECT_EQ(differ, row.changes_it);
  }
}

}  // namespace
}  // namespace tests
