// Which encoding an instruction gets: the shortest form, the operand size, prefixes and fields.

#include <gmock/gmock.h>

#include "tests/end-to-end/instructions/instruction_cases.h"

namespace tests {
namespace {

// Compares small AT&T sources with the exact bytes they must assemble to, mostly in tables whose
// rows hold a source, its bytes in hex and, where one is due, a warning. The first argument of a
// table sets the context of its rows, such as 32-bit or 16-bit code. Many rows hold several
// statements, so labels, symbols and directives carry over to the later statements of the same
// row. Where relocations or symbols matter too, a test calls assemble_cleanly itself and inspects
// the result.
TEST(Encoding, TakesTheShortestForm) {
  // An immediate shrinks to one byte if sign extension restores it at the operand size. For %bx,
  // 0xffe0 is -32 and is stored as e0; for %ebx it is 65504 and takes four bytes. The accumulator
  // has a form without ModRM, so $128 to %eax takes 5 bytes, but for $127 the 3-byte form is
  // shorter still. A leading zero means octal: $010 is 8.
  expect_bytes(att, {
                        {"add $127,%eax", "83 c0 7f"},
                        {"add $128,%eax", "05 80 00 00 00"},
                        {"add $-128,%ebx", "83 c3 80"},
                        {"add $-129,%ebx", "81 c3 7f ff ff ff"},
                        {"add $0xffffffff,%ebx", "83 c3 ff"},
                        {"add $0xffe0,%bx", "66 83 c3 e0"},
                        {"add $0xffe0,%ebx", "81 c3 e0 ff 00 00"},
                        {"add $1,%al", "04 01"},
                        {"add $010,%bl", "80 c3 08"},
                        {"test $1,%eax", "a9 01 00 00 00"},
                        {"mov $1,%ecx", "b9 01 00 00 00"},
                        {"mov $1,%ch", "b5 01"},
                        {"mov 4,%eax", "a1 04 00 00 00"},
                        {"mov %al,4", "a2 04 00 00 00"},
                        {"mov 4,%ebx", "8b 1d 04 00 00 00"},
                        {"mov 0(%ebx),%eax", "8b 03"},
                        {"push $127; push $128", "6a 7f 68 80 00 00 00"},
                        {"inc %esi; xchg %ebx,%eax; xchg %eax,%eax", "46 93 90"},
                        {"shl $1,%edx; shl $2,%edx; shl %cl,%edx", "d1 e2 c1 e2 02 d3 e2"},
                        {"imul $3,%edx; imul $300,%ecx,%edx", "6b d2 03 69 d1 2c 01 00 00"},
                        {"int $3; int $4", "cc cd 04"},
                    });
}

TEST(Encoding, SettlesTheOperandSize) {
  // The size comes from a register, a suffix or a prefix. If none gives it, the default is used
  // with a warning, as for "inc (%eax)". An immediate too large for its size loses its upper bits
  // with a warning: 0x1ff becomes ff, while -1 fits a byte and passes silently.
  expect_bytes(
      att, {
               {"mov %al,%bl; mov %ax,%bx; mov %eax,%ebx", "88 c3 66 89 c3 89 c3"},
               {"incb (%eax); incw (%eax); data16 inc (%eax)", "fe 00 66 ff 00 66 ff 00"},
               {"movzbl %al,%ecx; movzwl %ax,%ecx; movzx %ax,%ecx", "0f b6 c8 0f b7 c8 0f b7 c8"},
               {"movsx %al,%cx; movsx (%eax),%ecx", "66 0f be c8 0f be 08"},
               {"crc32 %al,%ecx; crc32w (%eax),%ecx", "f2 0f 38 f0 c8 66 f2 0f 38 f1 08"},
               {"flds (%eax); fldl (%eax); fldt (%eax); filds (%eax)", "d9 00 dd 00 db 28 df 00"},
               {"in (%dx),%ax; outb %al,(%dx)", "66 ed ee"},
               {"1: jcxz 1b; jecxz 1b; loopw 1b", "67 e3 fd e3 fb 67 e2 f8"},
               {"monitor %ax,%ecx,%edx; umonitor %bx", "67 0f 01 c8 67 f3 0f ae f3"},
               {"movdir64b 16,%bx", "67 66 0f 38 f8 1e 10 00"},
               {"inc (%eax)", "ff 00",
                "no instruction mnemonic suffix given and no register operands; using default for "
                "`inc'"},
               {"fld (%eax)", "d9 00",
                "no instruction mnemonic suffix given and no register operands; using default for "
                "`fld'"},
               {"movb $0x1ff,%al", "b0 ff", "511 shortened to 255"},
               {"movb $-1,%al", "b0 ff"},
           });
  // In 16-bit code the 66 prefix marks the 32-bit operand instead. Branch distances count from the
  // end of the instruction: "call 1b" ends at byte 6 and stores -6 as fa ff, "calll 1b" ends at
  // byte 12 and stores -12 as f4 ff ff ff.
  expect_bytes(
      code16,
      {
          {"push %ax; pushl %eax; push $300; mov $1,%eax", "50 66 50 68 2c 01 66 b8 01 00 00 00"},
          {"1: jecxz 1b; call 1b; calll 1b", "67 e3 fd e8 fa ff 66 e8 f4 ff ff ff"},
          {"ljmp $8,$0x8000; ljmpl $8,$1", "ea 00 80 08 00 66 ea 01 00 00 00 08 00"},
          {"jmpl *%eax", "66 ff e0"},
      });
  // This mode produces 16-bit code in which push, call, ret and leave default to 32 bits, hence
  // their 66 prefix. "iret" stays 16-bit and says so in a warning. The last row shows that .code16
  // ends the mode, as ret loses its prefix.
  expect_bytes({".code16vix"},
               {
                   {"1: push $1; call 1b; ret; leave", "66 6a 01 66 e8 f7 ff ff ff 66 c3 66 c9"},
                   {"push $0xffe0; push $x", "66 68 e0 ff 00 00 66 68 00 00 00 00"},
                   {"iret", "cf", "generating 16-bit `iret' for .code16vix directive"},
                   {"push %es", "66 06", "generating 32-bit `push', unlike earlier kel versions"},
                   {".code16\nret", "c3"},
               });
}

TEST(Encoding, PlacesSpecialOperands) {
  // These operands are not simply a register or address in the usual field. A lock prefix makes
  // %cr0 into %cr8, clr uses its operand twice, and the %xmm0 of blendvps leaves no trace in the
  // bytes. The constants of extrq are stored in reverse, those of enter in source order. The
  // operation of pfadd is a byte after the operands (9e), and cmpltps stores its condition there
  // (01). In "(1+2)*4(%eax,%ecx,1+1)" the displacement is 12 and the scale 2, which gives 0c and
  // the SIB byte 48.
  expect_bytes(
      att,
      {
          {"push %ds; pop %ss; push %fs; pop %gs", "1e 17 0f a0 0f a9"},
          {"mov %cr3,%eax; mov %ebx,%dr7; mov %cr8,%eax", "0f 20 d8 0f 23 fb f0 0f 20 c0"},
          {"clr %ecx", "31 c9"},
          {"fadd %st ( 3 ),%st; fadd %st,%st(3)", "d8 c3 dc c3"},
          {"fsub %st,%st(1); .intel_mnemonic; fsub %st,%st(1)", "dc e1 dc e9"},
          {"fstpl %st(2)", "dd da", "translating to `fstp %st(2)'"},
          {"fadd", "de c1", "translating to `faddp'"},
          {"faddp %st(1),%st", "de c1", "translating to `faddp %st,%st(1)'"},
          {"pfadd (%eax),%mm1; cmpltps %xmm1,%xmm2", "0f 0f 08 9e 0f c2 d1 01"},
          {"blendvps %xmm0,%xmm1,%xmm2", "66 0f 38 14 d1"},
          {"extrq $1,$2,%xmm3", "66 0f 78 c3 02 01"},
          {"enter $16,$1", "c8 10 00 01"},
          {"base = %ebx\nmov 4(base),base", "8b 5b 04"},
          {".allow_index_reg\nlea (%esi,%eiz),%esi", "8d 34 26"},
          {"mov (1+2)*4(%eax,%ecx,1+1),%eax; mov (8),%ecx", "8b 44 48 0c 8b 0d 08 00 00 00"},
          {"mov 8(,1),%ecx", "8b 0d 08 00 00 00"},
          {"mov (%ebx,2),%eax", "8b 03", "scale factor of 2 without an index register"},
          {"bndldx (%eax,%ecx,2),%bnd0", "0f 1a 04 48", "register scaling is being ignored here"},
          {"bndcl (%eax,%ecx,2),%bnd0", "f3 0f 1a 04 48"},
          {"call %eax", "ff d0", "indirect call without `*'"},
          {"jmp %es:*8(%eax)", "26 ff 60 08"},
      });
}

TEST(Encoding, WritesPrefixesInTheirOrder) {
  // Whatever order the source has, the segment comes first, then address size, operand size and
  // lock; "wait" is an instruction of its own and precedes them. A segment that the base implies
  // is dropped: %ds for %eax, %ss for %esp. With %ebp the default is %ss, so %ds must be written
  // as 3e.
  expect_bytes(
      att,
      {
          {"lock addw $1,%fs:(%bx)", "64 67 66 f0 83 07 01"},
          {"lock; incl (%eax); lock/incl (%eax); lock xchg (%eax),%ebx",
           "f0 ff 00 f0 ff 00 f0 87 18"},
          {"rep\nmovsb; REP MOVSB; rep ret", "f3 a4 f3 a4 f3 c3"},
          {"xacquire lock incl (%eax); xrelease mov %eax,4", "f2 f0 ff 00 f3 89 05 04 00 00 00"},
          {"notrack jmp *%eax; bnd ret", "3e ff e0 f2 c3"},
          {"finit; rep xsha1", "9b db e3 f3 0f a6 c8"},
          {"mov %ds:(%eax),%eax; mov %ds:(%ebp),%eax; mov %ss:(%esp),%eax",
           "8b 00 3e 8b 45 00 8b 04 24"},
          {"1: jz,pt 1b; jz,pn 1b", "3e 74 fd 2e 74 fa"},
          {"1: fs jmp 1b", "eb fe", "skipping prefixes on `jmp'"},
          {"lea %fs:(%eax),%eax", "64 8d 00", "segment override on `lea' is ineffectual"},
          {"data16", "66", "stand-alone `data16' prefix"},
          {"wait xacquire lock addl $300,%fs:300(%eax,%eax)",
           "9b 64 f2 f0 81 84 00 2c 01 00 00 2c 01 00 00"},
      });
  // The instruction at the end of the table above has 14 bytes without its "wait". 16-bit code
  // adds both size prefixes, 67 and 66, which makes 16, and the bytes are still written.
  expect_bytes(code16, {{"xacquire lock addl $300,%fs:300(%eax,%eax)",
                         "64 67 66 f2 f0 81 84 00 2c 01 00 00 2c 01 00 00",
                         "instruction length of 16 bytes exceeds the limit of 15"}});
}

TEST(Encoding, StringOperandsGiveOnlySizeAndSegment) {
  // The registers of a string instruction are fixed, so its operands add no address bytes. They
  // give the size, a segment override for the source and, with (%si) and (%di), the 67 prefix. A
  // wrong register or a displacement is reported and then ignored, so "lodsb 4(%esi)" is plain ac.
  expect_bytes(att,
               {
                   {"movsb %fs:(%esi),%es:(%edi); cmpsw %es:(%edi),%gs:(%esi)", "64 a4 65 66 a7"},
                   {"stos %eax,%es:(%edi); movsl (%si),(%di); xlat %cs:(%ebx)", "ab 67 a5 2e d7"},
                   {"insb (%dx),%es:(%edi); outsb %ds:(%esi),(%dx)", "6c 6e"},
                   {"lodsb 4(%esi)", "ac", "`4(%esi)' is not valid here (expected `(%esi)')"},
                   {"movsd (%eax),(%edi)", "a5", "`(%eax)' is not valid here (expected `(%esi)')"},
               });
}

TEST(Encoding, PseudoPrefixesChooseBetweenEncodings) {
  // A move between registers has two encodings: 8b d8 names the destination first in ModRM, 89 c3
  // the source. Forced displacements are stored even when zero. The choice of vector encoding
  // changes the displacement too: 256 is one byte with {evex}, counted in units of 16 bytes
  // (0x10), but four bytes with {vex}.
  expect_bytes(att, {
                        {"{load} mov %eax,%ebx; {store} mov %eax,%ebx; movl.s %eax,%ebx",
                         "8b d8 89 c3 8b d8"},
                        {"movaps %xmm1,%xmm2; {store} movaps %xmm1,%xmm2", "0f 28 d1 0f 29 ca"},
                        {"movq %xmm1,%xmm2; {store} movq %xmm1,%xmm2", "f3 0f 7e d1 66 0f d6 ca"},
                        {"{store} vmovss %xmm1,%xmm2,%xmm3", "c5 ea 11 cb"},
                        {"{disp8} mov (%eax),%eax; mov.d8 (%eax),%eax", "8b 40 00 8b 40 00"},
                        {"{disp32} mov (%eax),%eax; movl.d32 1(%eax),%eax",
                         "8b 80 00 00 00 00 8b 80 01 00 00 00"},
                        {"{disp16} mov (%bp),%eax", "67 8b 86 00 00"},
                        {"1: {disp32} jz 1b", "0f 84 fa ff ff ff"},
                        {"{vex3} vaddps %xmm1,%xmm2,%xmm3", "c4 e1 68 58 d9"},
                        {"{evex} vaddps %xmm1,%xmm2,%xmm3", "62 f1 6c 08 58 d9"},
                        {"vpdpbusd 256(%eax),%xmm2,%xmm3", "62 f2 6d 08 50 58 10"},
                        {"{vex} vpdpbusd 256(%eax),%xmm2,%xmm3", "c4 e2 69 50 98 00 01 00 00"},
                    });
}

TEST(Encoding, LeavesUnknownValuesToRelocations) {
  const Assembly result = assemble_cleanly(R"(
    movl $a+1,b+2(%ebx)
    add $c,%ecx
    mov d@SECREL32(%eax),%eax
    ljmp $0x10,$e
    call f
    movb $g,h(%si))");
  // A displacement is stored before the immediate, so b comes before a: after the two bytes c7 83
  // the displacement takes offsets 2 to 5 and the immediate 6 to 9. In the last instruction the 67
  // prefix puts h at 25, with two bytes, and g at 27.
  EXPECT_EQ(result.relocations(), (Lines{"2 dir32 b", "6 dir32 a", "c dir32 c", "12 secrel32 d",
                                         "17 dir32 e", "1e DISP32 f", "25 16 h", "27 8 g"}));
  // The constants added to the symbols stay in the fields, 2 for b and 1 for a. An immediate not
  // yet known gets the wide form, 81 and not 83.
  EXPECT_THAT(result.hex(), testing::StartsWith("c7 83 02 00 00 00 01 00 00 00 81 c1"));
}

TEST(Encoding, OfARepeatedTextFollowsWhatHasChanged) {
  // The same text must not reuse earlier bytes once the mode, the syntax or a symbol has changed.
  // With Intel syntax "mov %eax,%ebx" has its destination first, so 89 c3 turns into 89 d8. The
  // last row shows that a repeated statement repeats its warning as well.
  expect_bytes(att,
               {
                   {"inc %eax; inc %eax; .code16; inc %eax; .code32; inc %eax", "40 40 66 40 40"},
                   {"mov %eax,%ebx; .intel_syntax; mov %eax,%ebx", "89 c3 89 d8"},
                   {"n = 1; push $n; n = 2; push $n", "6a 01 6a 02"},
                   {"n = 1; incl (%eax,%eax,n); n = 2; incl (%eax,%eax,n)", "ff 04 00 ff 04 40"},
                   {"r = %eax; inc r; r = %ebx; inc r", "40 43"},
                   {"movb $256,%al; movb $256,%al", "b0 00 b0 00",
                    "256 shortened to 0\nWarning: 256 shortened to 0"},
               });
  // Support by the processor is checked again too, although the first cpuid was accepted.
  expect_errors(att, {{"cpuid; .arch i386; cpuid", "`cpuid' is not supported on `i386'"}});
}

// An instruction of the same form, with other registers, is matched anew where a setting has
// changed what its form means: here the AT&T meaning of fsubp, which is the Intel fsubrp.
TEST(Encoding, OfALikeInstructionFollowsWhatHasChanged) {
  // The low three bits of the second byte hold the register, so e1 and e2 are one operation on
  // different registers, and e9 and ea the other.
  expect_bytes(att, {
                        {"fsubp %st,%st(1); .intel_mnemonic; fsubp %st,%st(2)", "de e1 de ea"},
                        {".intel_mnemonic; fsubp %st,%st(1); .att_mnemonic; fsubp %st,%st(2)",
                         "de e9 de e2"},
                    });
}

TEST(Encoding, OnlyCountsInTheAbsoluteSection) {
  // The mov and the call take 5 bytes each, so "end" lies at 10, which is 0xa.
  const Assembly result = assemble_cleanly(".struct 0\nmov $x,%eax\ncall y\n.globl end\nend:");
  EXPECT_EQ(result.symbol("end"), "*ABS*+a external");
  // A jump whose length is still open cannot be counted in this way.
  expect_errors(att,
                {{".struct 0\njmp x", "relaxable branches not supported in absolute section"}});
}

}  // namespace
}  // namespace tests
