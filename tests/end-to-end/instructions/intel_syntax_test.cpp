// Intel syntax: operands that are expressions, sizes that are words, and the other operand order.

#include <gmock/gmock.h>

#include "tests/end-to-end/instructions/instruction_cases.h"

namespace tests {
namespace {

// A count of zero or less gives an empty string.
std::string repeated(std::string_view text, int count) {
  std::string result;
  while (count-- > 0) result += text;
  return result;
}

// Each pair writes the same program in both syntaxes, and the AT&T one serves as the reference, so
// no bytes are spelled out here. The address arithmetic must fold to one base, one index and one
// displacement: `[2*(esi+1)*2+ebx]+4` is 4*esi + 4 + ebx + 4, hence `8(%ebx,%esi,4)`. In
// `[ecx+esp-4]` the registers change places, because the processor cannot encode `esp` as an
// index.
TEST(IntelSyntax, GivesWhatTheAttSpellingGives) {
  // The Intel text comes first. A bare size word counts as its number of bytes, so `dword + tbyte`
  // is 4 + 10 = 14. A mnemonic may depend on its operands: `movsd` is the string move `movsl` when
  // alone or with two memory operands, and the SSE move when it has an `xmm` register.
  const std::pair<std::string, std::string> spellings[] = {
      {"mov eax, DWORD PTR [ebx+esi*4+8]", "mov 8(%ebx,%esi,4),%eax"},
      {"mov eax, 8[ebx][4*esi]", "mov 8(%ebx,%esi,4),%eax"},
      {"mov eax, [2*(esi+1)*2+ebx]+4", "mov 8(%ebx,%esi,4),%eax"},
      {"mov eax, [ecx+esp-4]", "mov -4(%esp,%ecx),%eax"},
      {"mov ax, [si+bx]", "mov (%bx,%si),%ax"},
      {"mov eax, [4*ecx]; mov eax, dword ptr [8*edx+12]; mov eax, [1*esi - 4]",
       "mov (,%ecx,4),%eax; mov 12(,%edx,8),%eax; mov -4(,%esi,1),%eax"},
      {"mov eax, [4*ecx+edx]", "mov (%edx,%ecx,4),%eax"},
      {"mov eax, [ecx+edx+1]; mov eax, [ebx+4*esi]; mov eax, [esp+8*edi]; mov eax, [ebp+eax]",
       "mov 1(%ecx,%edx),%eax; mov (%ebx,%esi,4),%eax; mov (%esp,%edi,8),%eax; mov "
       "(%ebp,%eax),%eax"},
      {".arch i286\n.code16\nmov ax, [eax+4]", ".arch i286\n.code16\nmov eax+4,%ax"},
      {"mov eax, dword ptr fs:[0]; mov eax, gs:[ebx+4]; mov byte ptr es:[edi], al; mov eax, [16]",
       "mov %fs:0,%eax; mov %gs:4(%ebx),%eax; movb %al,%es:(%edi); mov 16,%eax"},
      {"call dword ptr fs:[8]; jmp es:[ebx]; jmp near ptr fs:[0]",
       "call *%fs:8; jmp *%es:(%ebx); jmp *%fs:0"},
      {"jmp [5]; call dword ptr [16]", "jmp *5; call *16"},
      {"push 4294967295; push -2147483648; mov eax, [ebx+4000000000]",
       "push $4294967295; push $-2147483648; mov 4000000000(%ebx),%eax"},
      {"mov eax, x", "mov x,%eax"},
      {"mov eax, offset x+4", "mov $x+4,%eax"},
      {"push dword ptr offset flat:x", "pushl $x"},
      {"mov eax, [5]; mov eax, 5", "mov 5,%eax; mov $5,%eax"},
      {"inc byte ptr fs:x[ebx+2]", "incb %fs:x+2(%ebx)"},
      {"mov eax, gs:0x30; mov eax, flat:[ebx]", "mov %gs:0x30,%eax; mov (%ebx),%eax"},
      {"mov eax, [ecx+x@SECREL32]", "mov x@SECREL32(%ecx),%eax"},
      {"a: nop; b: mov eax, b-a; mov eax, [ebx+c-a]; c:",
       "a: nop; b: mov $b-a,%eax; mov c-a(%ebx),%eax; c:"},
      {"mov eax, (1 shl 4 or 3) and not 1 + (7 mod 4 eq 3)", "mov $17,%eax"},
      {"mov eax, dword + tbyte; mov eax, near", "mov $14,%eax; mov $0xff04,%eax"},
      {"r = ebx\nn = x+4\nmov r, [r+n]\nmov r, n", "n = x+4\nmov n(%ebx),%ebx; mov n,%ebx"},
      {"movzx eax, byte ptr [ebx]; movsx eax, word ptr [ebx]",
       "movzbl (%ebx),%eax; movswl (%ebx),%eax"},
      {"fld qword ptr [eax]; fild word ptr [eax]; fld tbyte ptr [eax]",
       "fldl (%eax); filds (%eax); fldt (%eax)"},
      {"fist dword ptr [eax]; fstp dword ptr [eax]; fnstcw word ptr [eax]; fxsave [eax]",
       "fistl (%eax); fstps (%eax); fnstcw (%eax); fxsave (%eax)"},
      {"lds ax, dword ptr [ebx]; les eax, fword ptr [ebx]", "lds (%ebx),%ax; les (%ebx),%eax"},
      {"lea eax, byte ptr [ebx]", "lea (%ebx),%eax"},
      {"movsd; stosd; pushd 1; movs byte ptr es:[edi], fs:[esi]",
       "movsl; stosl; pushl $1; fs movsb"},
      {"movsd es:[edi], [esi]; movsd xmm0, [esi]", "movsl; movsd (%esi),%xmm0"},
      {"bound eax, [ebx]; enter 8, 1; monitor eax, ecx, edx",
       "bound %eax,(%ebx); enter $8,$1; monitor"},
      {"shld eax, ebx, 3; extrq xmm1, 2, 3", "shld $3,%ebx,%eax; extrq $3,$2,%xmm1"},
      {"jmp x; jmp short $; call near ptr x", "jmp x; jmp .; call x"},
      {"jmp eax; jmp [x]; call dword ptr x; jmp [ebx]+4",
       "jmp *%eax; jmp *x; call *x; jmp *4(%ebx)"},
      {"call fs:0x10; jmp fword ptr [eax]", "call *%fs:0x10; ljmp *(%eax)"},
      {"jmp 0x10:0x2000; call 8, x; jmp far ptr 8:x",
       "ljmp $0x10,$0x2000; lcall $8,$x; ljmp $8,$x"},
      {".code16\ncall dword ptr [bx]; call word ptr [bx]", ".code16\nlcall *(%bx); call *(%bx)"},
      {"vaddps zmm1{k2}{z}, zmm2, dword ptr [eax+8]{1to16}",
       "vaddps 8(%eax){1to16},%zmm2,%zmm1{%k2}{z}"},
      {"vcmpps k1, zmm2, zmm3, {sae}, 5", "vcmpps $5,{sae},%zmm3,%zmm2,%k1"},
      {"vgatherdps xmm1, [xmm2*4+eax], xmm3", "vgatherdps %xmm3,(%eax,%xmm2,4),%xmm1"},
      {".intel_syntax prefix\nmov %eax, ebx", "mov ebx,%eax"},
      {".att_syntax noprefix\nmov 4(ebx),eax", "mov 4(%ebx),%eax"},
  };
  for (const auto& [intel_text, att_text] : spellings) {
    // The directive stands on a line of its own in front, so a row that begins with another syntax
    // directive overrides it for the rest of its text.
    const Assembly result = assemble(".intel_syntax\n" + intel_text);
    const Assembly expected = assemble_cleanly(att_text);
    EXPECT_EQ(result.messages(), "") << intel_text;
    EXPECT_EQ(result.hex(), expected.hex()) << intel_text;
    // The bytes do not say which symbol a field refers to, so a reference to the wrong name could
    // leave them equal. The relocations tell such cases apart.
    EXPECT_EQ(result.relocations(), expected.relocations()) << intel_text;
  }
}

// Each row is assembled alone and may fail in one way only, because expect_errors compares the
// whole output. `[ebx*3]` fails as the processor scales an index by 1, 2, 4 or 8 only, and
// `[eax+ebx+ecx]` as an address holds at most two registers. `inc [eax]` has neither a register
// nor a size word from which to take its width.
TEST(IntelSyntax, RefusesWhatIsNoOperand) {
  expect_errors(
      intel, {
                 {"mov eax, [ebx", "unbalanced brackets in operand 2."},
                 {"mov eax, ebx+1", "invalid use of register"},
                 {"mov eax, [ebx-ecx]", "invalid use of register"},
                 {"mov eax, dword ptr ebx", "invalid use of register"},
                 {"mov eax, offset [ebx]", "invalid use of register"},
                 {"mov eax, ebx:[ecx]", "invalid use of register"},
                 {"mov eax, 5:[ecx]", "segment register name expected"},
                 {"push flat", "invalid use of pseudo-register"},
                 {"mov eax, [ebx*3]", "`[ebx*3]' is not a valid base/index expression"},
                 {"mov eax, [eax+ebx+ecx]", "`[eax+ebx+ecx]' is not a valid base/index expression"},
                 {"mov eax, 1 2", "junk `2' after expression"},
                 {"incw dword ptr [eax]", "conflicting operand size modifiers"},
                 {"inc [eax]", "ambiguous operand size for `inc'"},
                 {"vcvtpd2ps xmm0, [eax]", "ambiguous operand size for `vcvtpd2ps'"},
                 {"jmp far ptr x", "cannot infer the segment part of the operand"},
                 {"mov [eax], [ebx]", "too many memory references for `mov'"},
                 {"movs byte ptr ds:[edi], [esi]", "`movs' operand 1 must use `es' segment"},
                 {".operand_check error\nmov eax, es:ds:[ebx]", "redundant segment overrides"},
             });
  // These operands are accepted with a warning, and the bytes show what became of them. For
  // `es:ds:[ebx]` the `es` override is kept, as the prefix 26; the same operand is an error above,
  // under `.operand_check error`. For `lods` the operand gives only the size: the byte ac has no
  // room for an address, and the instruction reads from `esi` whatever was written.
  expect_bytes(intel, {
                          {"mov eax, es:ds:[ebx]", "26 8b 03", "redundant segment overrides"},
                          {"lods byte ptr [eax]", "ac",
                           "`byte ptr [eax]' is not valid here (expected `[esi]')"},
                      });
}

// A mnemonic's last letter is read by the syntax in force, whichever met the word first: `fildw'
// loads a word in Intel syntax and has a suffix that `fild' refuses in AT&T syntax, and `faddl' is
// the other way round.
TEST(IntelSyntax, ReadsASizeSuffixByTheSyntaxInForce) {
  // Both lines belong to one program, so that the second meets a word already seen under the other
  // syntax. One message in all means that the Intel line was accepted.
  EXPECT_EQ(assemble(".intel_syntax noprefix\nfildw [eax]\n.att_syntax\nfildw (%eax)").messages(),
            "Error: invalid instruction suffix for `fild'");
  // The order is reversed here: the AT&T line comes first and passes, and the Intel line is
  // refused as an unknown instruction, quoted with its operand.
  EXPECT_EQ(assemble("faddl (%eax)\n.intel_syntax noprefix\nfaddl [eax]").messages(),
            "Error: no such instruction: `faddl [eax]'");
}

// The operators belong to instruction operands. In a data directive or an assignment they must
// give an ordinary error, even with `.intel_syntax` in force.
TEST(IntelSyntax, OperandOperatorsAreErrorsElsewhere) {
  const std::pair<std::string, std::string> cases[] = {
      {".long offset x", "Error: invalid use of operator \"offset\""},
      {".long dword ptr x", "Error: invalid use of operator \"dword\""},
      {".long x:y", "Error: junk at end of line"},
      {"y = x[4]", "Error: junk at end of line"},
  };
  for (const auto& [source, start] : cases) {
    const Assembly result = assemble(".intel_syntax\n" + source);
    // Only the start is compared, so further messages may follow the expected one.
    EXPECT_THAT(result.messages(), testing::StartsWith(start));
    EXPECT_THAT(result.messages(), testing::Not(testing::HasSubstr("Fatal")));
  }
}

// Input that is very deep, very long, circular or that grows exponentially must still end in an
// ordinary error.
TEST(IntelSyntax, EndsOnEndlessExpressions) {
  // Each symbol uses the one before it twice, so s1 holds two copies of s0, s2 four, and s40 2^40,
  // about a million million. The base `x-y` is a difference of two undefined symbols and cannot be
  // reduced to a number, which would make the squares cheap. An evaluation that expands every use
  // would not finish in reasonable time.
  std::string doubling = "s0 = x-y\n";
  for (int i = 0; i < 40; ++i) {
    const std::string last = "s" + std::to_string(i);
    doubling += "s" + std::to_string(i + 1) + " = " + last + "*" + last + "\n";
  }
  // In order: brackets nested 100000 deep, which could exhaust the stack of a parser that recurses
  // for each; a fault inside a modest nesting of 100; a flat sum of 100000 symbols; two symbols
  // defined by each other; and the doubling chain, whose cost lies in evaluation and not in its
  // length.
  const std::string sources[] = {
      "mov eax, " + repeated("[", 100000) + "1" + repeated("]", 100000),
      "mov eax, " + repeated("[", 100) + "1 2" + repeated("]", 100),
      "mov eax, [ebx" + repeated("+x", 100000) + "]",
      "a = b\nb = a\nmov eax, [a]",
      doubling + "mov eax, s40",
  };
  for (const std::string& source : sources) {
    const Assembly result = assemble(".intel_syntax\n" + source);
    // This is the status that expect_errors asks of a plain error.
    EXPECT_EQ(result.status, 1);
    // The source is cut to 40 characters in a failure report, since some of these run to about
    // 200000.
    EXPECT_THAT(result.messages(), testing::HasSubstr("invalid expression"))
        << source.substr(0, 40);
  }
}

}  // namespace
}  // namespace tests
