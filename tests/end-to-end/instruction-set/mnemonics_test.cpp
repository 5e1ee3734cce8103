// Every promised mnemonic can be used, and the aliases that no decoder prints mean what they
// should.

#include <gtest/gtest.h>

#include <set>

#include "tests/end-to-end/instruction-set/decoding.h"

namespace tests {
namespace {

// Offers the operand lists one after another to the mnemonics that no earlier list has settled, so
// one fitting list is enough for each. The last two entries are whole instructions, which give a
// mnemonic that is really a prefix something to stand before.
TEST(Mnemonics, EachAssemblesOrBelongsTo64BitMode) {
  // clang-format off
  const Lines operand_lists{
      "%xmm1,%xmm2,%xmm3", "", "%xmm1,%xmm2", ".", "$1", "$1,$2", "%eax", "%al", "%ax", "%st(1)", "(%eax)", "*(%eax)", "%st(1),%st",
      "%eax,%ecx", "%al,%cx", "%al,%ecx", "%ax,%ecx", "%ax,%cx", "%eax,(%ecx)", "(%eax),%ecx",
      "(%eax),%bnd0", "%bnd0,(%eax)", "%eax,%ecx,%edx", "$1,%eax,%ecx", "$1,%al", "%al,$1",
      "%mm1,%mm2", "%mm1,%xmm2", "%xmm1,%mm2", "%mm1,(%eax)", "$1,%mm1,%mm2",
      "(%eax),%xmm1", "%xmm1,(%eax)", "%xmm1,%eax", "%eax,%xmm1", "$1,%xmm1",
      "$1,%xmm1,%xmm2", "$1,%xmm1,%eax", "$1,%eax,%xmm1", "$1,%eax,%xmm1,%xmm2",
      "(%eax),%xmm1,%xmm2", "$1,%xmm1,%xmm2,%xmm3", "%xmm1,%xmm2,%xmm3,%xmm4",
      "$1,%xmm1,%xmm2,%xmm3,%xmm4", "(%eax),%ymm1", "$1,%ymm1,%xmm2", "$1,(%eax),%ymm1,%ymm2",
      "(%eax),%zmm1", "(%eax),%zmm4,%zmm1", "$1,(%eax),%zmm1", "$1,%zmm1,(%eax)",
      "$1,(%eax),%zmm1,%zmm2", "(%eax),%xmm4,%xmm1", "%k1,%k2", "%k1,%k2,%k3", "$1,%k1,%k2",
      "%k1,%xmm1", "%xmm1,%k1", "%xmm1,%xmm2,%k1", "$1,%xmm1,%xmm2,%k1", "$1,(%eax),%k1",
      "$1,%xmm1,%k1", "(%eax,%xmm1),%xmm2{%k1}", "%xmm2,(%eax,%xmm1){%k1}", "(%eax,%ymm1){%k1}",
      "(%eax,%zmm1){%k1}", "vmovups (%eax),%xmm1", "vmovups (%bx),%xmm1"};
  // clang-format on
  const Lines& mnemonics = promised_mnemonics();
  // Pins the size of the promise: whoever adds or drops a mnemonic has to change this number too.
  // As an ASSERT it ends the test before the many rounds of assembling below.
  ASSERT_EQ(mnemonics.size(), 2052);

  std::set<std::string> unused{mnemonics.begin(), mnemonics.end()};
  std::set<std::string> only_64_bit;
  for (const std::string& operands : operand_lists) {
    // A copy, because the loop below erases from the set while outcomes[i] must go on belonging to
    // tried[i].
    const Lines tried{unused.begin(), unused.end()};
    Lines lines;
    for (const std::string& mnemonic : tried) lines.push_back(mnemonic + " " + operands);
    const std::vector<Outcome> outcomes = assemble_each(lines);
    for (size_t i = 0; i < tried.size(); ++i) {
      // The message has to match to the letter, with the mnemonic in it. Such a name is settled
      // without any bytes, by the first list that draws this message.
      if (outcomes[i].message == "Error: `" + tried[i] + "' is only supported in 64-bit mode") {
        only_64_bit.insert(tried[i]);
      } else if (outcomes[i].bytes.empty()) {
        // No bytes means only that these operands do not fit, so the name stays in the set for the
        // next list.
        continue;
      }
      unused.erase(tried[i]);
    }
  }
  // Whatever is left suits none of the lists. A new mnemonic that takes operands of a new kind
  // therefore needs an entry of its own above.
  EXPECT_EQ(unused, std::set<std::string>{});

  // Counts the rex names and removes them in one step, so it has to run before the exact
  // comparison below. "{rex}" starts with a brace, is not counted here, and is listed there
  // instead.
  EXPECT_EQ(
      std::erase_if(only_64_bit, [](const std::string& name) { return name.starts_with("rex"); }),
      31);
  // clang-format off
  EXPECT_EQ(only_64_bit, (std::set<std::string>{
      "{rex}", "cdqe", "cltq", "cqo", "cqto", "movabs", "movsbq", "movswq", "movslq", "movsxd",
      "jrcxz", "swapgs", "cmpxchg16b", "pextrq", "pinsrq", "vpextrq", "vpinsrq",
      "fxsave64", "fxrstor64", "xsave64", "xrstor64", "xsaveopt64", "xsavec64", "xsaves64", "xrstors64",
      "rdfsbase", "rdgsbase", "wrfsbase", "wrgsbase",
      "incsspq", "rdsspq", "wrssq", "wrussq", "psmash", "rmpadjust", "rmpupdate",
      "seamcall", "seamops", "seamret", "clui", "stui", "testui", "uiret", "senduipi",
      "ldtilecfg", "sttilecfg", "tileloadd", "tileloaddt1", "tilestored", "tilerelease", "tilezero",
      "tdpbf16ps", "tdpbssd", "tdpbsud", "tdpbusd", "tdpbuud"}));
  // clang-format on
}

// One source line and what its bytes must decode to. Both sides may hold several instructions,
// separated by "; ".
struct Alias {
  std::string line;
  // In the decoder's Intel text, whatever the syntax of the line.
  std::string decoded;
};

// Assembles all lines in one call, then decodes the bytes of each from front to back and joins the
// texts. "finit" gives 9b db e3: the first round takes one byte as "fwait", the second takes two
// as "fninit", and the text is "fwait; fninit". The syntax applies to the source lines alone.
void expect_decoded(const std::vector<Alias>& aliases, Syntax syntax = Syntax::att) {
  Lines lines;
  for (const Alias& alias : aliases) lines.push_back(alias.line);
  const std::vector<Outcome> outcomes = assemble_each(lines, Mode::code32, syntax);
  for (size_t i = 0; i < aliases.size(); ++i) {
    std::string text;
    for (std::string_view rest = outcomes[i].bytes; !rest.empty();) {
      // Each instruction is decoded as if it stood at address 0. This is why both loops in "loopz
      // .; loopnz ." are expected to jump to 0x00000000, although the second one starts further
      // on.
      const std::optional<Decoded> decoded = decode(rest);
      text += (text.empty() ? "" : "; ") + (decoded ? decoded->text : "?");
      // Bytes that do not decode add one "?" and use up the whole rest, or the loop would never
      // end.
      rest.remove_prefix(decoded ? decoded->length : rest.size());
    }
    // A line that the assembler refuses has no bytes and so an empty text, which fails here and
    // shows the assembler's message.
    EXPECT_EQ(text, aliases[i].decoded) << lines[i] << ": " << outcomes[i].message;
  }
}

// Besides plain second names, these lines leave out operands or spell out implied ones. "shld
// %ecx,%edx" has no count and must take it from cl, while "div %ecx,%eax" names the accumulator,
// which the encoding has no place for.
TEST(Aliases, OfIntegerAndSystemInstructions) {
  expect_decoded({
      {"sal $3,%ecx", "shl ecx, 0x03"},
      {"clr %ecx", "xor ecx, ecx"},
      {"imul $5,%ecx", "imul ecx, ecx, 0x05"},
      {"imul $500,%cx", "imul cx, cx, 0x1f4"},
      {"div %ecx,%eax", "div ecx"},
      {"idivb (%ebx),%al", "idiv byte ptr ds:[ebx]"},
      {"shld %ecx,%edx", "shld edx, ecx, cl"},
      {"test (%ebx),%ecx", "test dword ptr ds:[ebx], ecx"},
      {"xchg (%ebx),%cl", "xchg byte ptr ds:[ebx], cl"},
      {"cbw; cwde; cwd; cdq", "cbw; cwde; cwd; cdq"},
      {"movsx %cl,%edx; movsxw (%ebx),%edx", "movsx edx, cl; movsx edx, word ptr ds:[ebx]"},
      {"movzx %cx,%edx; movzb %cl,%dx", "movzx edx, cx; movzx dx, cl"},
      {"smovb; scmpw; slodl; sscab; sstow", "movsb; cmpsw; lodsd; scasb; stosw"},
      {"movsd; cmpsd; xlat; xlatb (%ebx)", "movsd; cmpsd; xlat; xlat"},
      {"lods (%esi),%ax; stosb (%edi); scasl (%edi)", "lodsw; stosb; scasd"},
      {"inb $3; outw %dx; inl (%dx)", "in al, 0x03; out dx, ax; in eax, dx"},
      {"retf; retf $4", "ret far; ret far 0x04"},
      {"jmp $1,$2; call $1,$2", "jmp far 0x0001:0x00000002; call far 0x0001:0x00000002"},
      {"loopz .; loopnz .", "loope 0x00000000; loopne 0x00000000"},
      {"data16 xbegin .", "xbegin 0x00000000"},
      {"ud2a; ud2b %eax,%ecx", "ud2; ud1 ecx, eax"},
      {"repe cmpsb; repz cmpsb; repnz scasb", "repe cmpsb; repe cmpsb; repne scasb"},
      {"word push %cs; aword lodsb; data16 lodsl", "push cs; lodsb; lodsw"},
      {"monitor %eax,%ecx,%edx; mwait %eax,%ecx", "monitor; mwait"},
      {"monitorx %eax,%ecx,%edx; mwaitx %eax,%ecx,%ebx", "monitorx; mwaitx"},
      {"vmrun %eax; skinit %eax; invlpga %eax,%ecx", "vmrun eax; skinit eax; invlpga eax, ecx"},
      {"invlpgb; invlpgb %eax,%ecx,%edx", "invlpgb eax, edx, ecx; invlpgb eax, edx, ecx"},
      {"tpause %ecx,%edx,%eax; umwait %ebx,%edx,%eax", "tpause ecx; umwait ebx"},
      {"xstore-rng; xstorerng", "xstore; xstore"},
      {"xcrypt-ecb; xcrypt-cbc; xcrypt-ctr", "rep xcrypt_ecb; rep xcrypt_cbc; rep xcrypt_ctr"},
      {"xcrypt-cfb; rep xcrypt-ofb", "rep xcrypt_cfb; rep xcrypt_ofb"},
  });
  // The size of the far pointer picks the operand size: a dword holds a selector and a 16-bit
  // offset, an fword a selector and a 32-bit offset.
  expect_decoded({{"movzw ecx, word ptr [ebx]", "movzx ecx, word ptr ds:[ebx]"},
                  {"lcall dword ptr [ebx]", "call far dword ptr ds:[ebx]"},
                  {"ljmp fword ptr [ebx]", "jmp far fword ptr ds:[ebx]"}},
                 Syntax::intel);
}

// The mnemonics that wait become two instructions, with an fwait of its own in front, and their
// "fn" partners only one. Where operands are left out, st(1) is meant, and "fmul" without any also
// pops.
TEST(Aliases, OfTheCoprocessor) {
  expect_decoded({
      {"finit; fclex; fstsw", "fwait; fninit; fwait; fnclex; fwait; fnstsw ax"},
      {"fstcw (%ebx)", "fwait; fnstcw word ptr ds:[ebx]"},
      {"fstsw (%ebx)", "fwait; fnstsw word ptr ds:[ebx]"},
      {"fsave (%ebx); fstenv (%ebx)", "fwait; fnsave ds:[ebx]; fwait; fnstenv ds:[ebx]"},
      {"feni; fndisi; fsetpm", "fwait; feni8087_nop; fdisi8087_nop; fwait; fsetpm287_nop"},
      {"fildq (%ebx); fistpq (%ebx)", "fild qword ptr ds:[ebx]; fistp qword ptr ds:[ebx]"},
      {"fxch; fcom; fucomp", "fxch st1; fcom st1; fucomp st0, st1"},
      {"fcomi; fcomip %st(2); fucomip", "fcomi st0, st1; fcomip st0, st2; fucomip st0, st1"},
      {"fcmovnae %st(2),%st; fcmovna %st(2),%st", "fcmovb st0, st2; fcmovbe st0, st2"},
      {"fcmovae %st(2),%st; fcmova %st(2),%st", "fcmovnb st0, st2; fcmovnbe st0, st2"},
      {"fadd %st(2); fsubr %st(2); faddp", "fadd st0, st2; fsubr st0, st2; faddp st1, st0"},
      {"fmul; fmulp %st(2),%st", "fmulp st1, st0; fmulp st2, st0"},
      {"fsub; fsubp; fdivrp %st(2)", "fsubrp st1, st0; fsubrp st1, st0; fdivp st2, st0"},
  });
  // The same source as the last line above, but here nothing is swapped. AT&T syntax exchanges
  // fsub with fsubr, and fdiv with fdivr, where the destination is not the top of the stack, so
  // "fsubp" is fsubrp there and fsubp here.
  expect_decoded({{"fsub; fsubp; fdivrp st(2)", "fsubp st1, st0; fsubp st1, st0; fdivrp st2, st0"}},
                 Syntax::intel);
}

// Runs each condition through the three families that carry one in their names. The pair "nae" and
// "b" expects "jnae ." to decode as "jb 0x00000000", "setnae %cl" as "setb cl" and "cmovnae
// %ecx,%edx" as "cmovb edx, ecx".
TEST(Aliases, OfTheConditions) {
  const std::pair<std::string, std::string> conditions[] = {
      {"c", "b"},   {"nae", "b"}, {"nb", "nb"},   {"nc", "nb"},  {"z", "z"},
      {"nz", "nz"}, {"na", "be"}, {"nbe", "nbe"}, {"pe", "p"},   {"po", "np"},
      {"nge", "l"}, {"nl", "nl"}, {"ng", "le"},   {"nle", "nle"}};
  std::vector<Alias> aliases;
  for (const auto& [alias, decoded] : conditions) {
    aliases.push_back({"j" + alias + " .", "j" + decoded + " 0x00000000"});
    aliases.push_back({"set" + alias + " %cl", "set" + decoded + " cl"});
    aliases.push_back({"cmov" + alias + " %ecx,%edx", "cmov" + decoded + " edx, ecx"});
  }
  expect_decoded(aliases);
}

// The first lines leave out the implied xmm0. A suffix x, y or z gives the length of the source
// where the operands need not show it: "vcvtqq2psy" reads four quadwords though its destination is
// an xmm register.
TEST(Aliases, OfVectorInstructions) {
  std::vector<Alias> aliases{
      {"blendvps %xmm2,%xmm1; pblendvb %xmm2,%xmm1", "blendvps xmm1, xmm2; pblendvb xmm1, xmm2"},
      {"sha256rnds2 %xmm2,%xmm1", "sha256rnds2 xmm1, xmm2"},
      {"vcvtpd2psx %xmm2,%xmm1", "vcvtpd2ps xmm1, xmm2"},
      {"vcvtqq2psy (%ebx){1to4},%xmm1", "vcvtqq2ps xmm1, qword ptr ds:[ebx] {1to4}"},
      {"vfpclasspsz $1,%zmm2,%k1", "vfpclassps k1, zmm2, 0x01"},
  };
  // The name says which half of each source is multiplied. Bit 0 of the immediate picks the high
  // half of the first source and bit 4 that of the second, so "hqlq" is 0x01 and "lqhq" is 0x10.
  for (const auto& [halves, immediate] :
       {std::pair{"lqlq", "0x00"}, {"hqlq", "0x01"}, {"lqhq", "0x10"}, {"hqhq", "0x11"}}) {
    const std::string name = std::string{"pclmul"} + halves + "dq ";
    const std::string last = std::string{", "} + immediate;
    aliases.push_back({name + "%xmm2,%xmm1", "pclmulqdq xmm1, xmm2" + last});
    aliases.push_back({"v" + name + "%ymm3,%ymm2,%ymm1", "vpclmulqdq ymm1, ymm2, ymm3" + last});
    aliases.push_back({"v" + name + "%zmm3,%zmm2,%zmm1", "vpclmulqdq zmm1, zmm2, zmm3" + last});
  }
  // The long names of comparison predicates, each with its immediate as the two hex digits that
  // the decoder prints.
  const std::pair<std::string, std::string> predicates[] = {
      {"eq_oq", "00"},    {"lt_os", "01"},  {"le_os", "02"}, {"unord_q", "03"}, {"neq_uq", "04"},
      {"nlt_us", "05"},   {"nle_us", "06"}, {"ord_q", "07"}, {"nge_us", "09"},  {"ngt_us", "0a"},
      {"false_oq", "0b"}, {"ge_os", "0d"},  {"gt_os", "0e"}, {"true_uq", "0f"}};
  for (const auto& [predicate, immediate] : predicates) {
    for (const std::string format : {"ps", "pd", "ss", "sd"}) {
      const std::string line = "vcmp" + predicate + format + " %xmm3,%xmm2,";
      // The predicate moves from the mnemonic into the immediate: "vcmpnle_ussd %xmm3,%xmm2,%xmm1"
      // has to come back as "vcmpsd xmm1, xmm2, xmm3, 0x06".
      aliases.push_back({line + "%xmm1", "vcmp" + format + " xmm1, xmm2, xmm3, 0x" + immediate});
      // A mask register as the destination exists only with EVEX, so the same name is checked in
      // that encoding as well.
      aliases.push_back({line + "%k1", "vcmp" + format + " k1, xmm2, xmm3, 0x" + immediate});
    }
  }
  expect_decoded(aliases);
}

}  // namespace
}  // namespace tests
