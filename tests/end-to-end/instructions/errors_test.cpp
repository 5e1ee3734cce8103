// What is wrong with an instruction, in the words of the stage that finds it.

#include <gmock/gmock.h>

#include "tests/end-to-end/instructions/instruction_cases.h"

namespace tests {
namespace {

// Feeds in statements that must be refused and checks the message of each. The tests follow the
// way of an instruction: mnemonic, operand list, single operand, matching of templates, operand
// size, prefixes. A row should have just the one mistake, since an earlier stage would otherwise
// speak first. The last two tests also look at the bytes: code in a section that holds none, and
// what remains of a refused instruction.
TEST(InstructionErrors, InTheMnemonic) {
  // A slash separates prefixes as a blank does, so "lock//nop" has an empty one between its
  // slashes. A prefix or pseudo prefix must also have something to act on: "{load}" stands alone,
  // and nop has no address for addr32 to change.
  expect_errors(att, {
                         {"frob %eax", "no such instruction: `frob %eax'"},
                         {"abcdefghijklmnopqrst", "no such instruction: `abcdefghijklmnopqrst'"},
                         {"mov$1", "invalid character '$' in mnemonic"},
                         {"call,pt x", "invalid character ',' in mnemonic"},
                         {"lock//nop", "expecting prefix; got nothing"},
                         {"lock ,x", "expecting mnemonic; got nothing"},
                         {"rep rep movsb", "same type of prefix used twice"},
                         {"addr32 nop", "redundant addr32 prefix"},
                         {"rex nop", "`rex' is only supported in 64-bit mode"},
                         {"cqto", "`cqto' is only supported in 64-bit mode"},
                         {"{load}", "pseudo prefix without instruction"},
                     });
}

TEST(InstructionErrors, InTheOperandList) {
  // Operands are counted from 1 in source order, and a character that cannot be printed is given
  // by its code. A rounding mode in braces counts as an immediate, so the vaddps row has three. A
  // hex digit written after \x7f would become part of the escape.
  expect_errors(
      att, {
               {"mov ?,%eax", "invalid character '?' before operand 1"},
               {"mov %eax,a\x7f", "invalid character (0x7f) in operand 2"},
               {"mov (%eax,%ebx", "unbalanced parenthesis in operand 1."},
               {"mov %eax,4)", "unbalanced parenthesis in operand 2."},
               {"mov ,%eax", "expecting operand before ','; got nothing"},
               {"mov %eax,", "expecting operand after ','; got nothing"},
               {"add %al,%al,%al,%al,%al,%al", "spurious operands; (5 operands/instruction max)"},
               {"mov a,b", "too many memory references for `mov'"},
               {"movsb (%esi),(%edi),%al", "too many memory references for `movs'"},
               {"enter $1,$2,$3", "at most 2 immediate operands are allowed"},
               {"vaddps $1,$2,{rn-sae},%zmm0", "at most 2 immediate operands are allowed"},
           });
}

TEST(InstructionErrors, InAnOperand) {
  // The alias r is defined while %mm0 is still allowed, so the refusal comes at its use, after
  // .arch. 0x123456789 needs 33 bits, one more than a displacement has. %esp cannot be an index; a
  // 16-bit address takes no scale and wants %bx or %bp before %si or %di, which is why (%si,%bx)
  // fails though (%bx,%si) is valid. {disp16} and {disp32} are refused where the address has the
  // other width.
  expect_errors(
      att,
      {
          {"inc %rax", "bad register name `%rax'"},
          {"fld %st(8)", "bad register name `%st(8)'"},
          {"incl (%eax,%foo,2)", "bad register name `%foo'"},
          {"inc %eax+1", "junk `+1' after register"},
          {"r = %mm0\n.arch .nommx\npush r", "register '%mm0' cannot be used here"},
          {"incl %es:%eax", "bad memory operand `%eax'"},
          {"incl +4", "invalid char '+' beginning operand 1 `+4'"},
          {"jmp *$5", "immediate operand illegal with absolute jump"},
          {"push $", "missing or invalid immediate expression `'"},
          {"push $1@SECREL32", "missing or invalid immediate expression `1@SECREL32'"},
          {"push $%eax", "illegal immediate register operand %eax"},
          {"push $1 2", "junk `2' after expression"},
          {"incl 0x123456789(%eax)", "missing or invalid displacement expression `0x123456789'"},
          {"incl 4(%ebx,%esi,3)", "expecting scale factor of 1, 2, 4, or 8: got `3'"},
          {"incl (%ebx %esi)", "expecting `,' or `)' after base register in `(%ebx %esi)'"},
          {"incl (%ebx,%esi+1)", "expecting `,' or `)' after index register in `(%ebx,%esi+1)'"},
          {"incl (%ebx,%esi,2,2)", "expecting `)' after scale factor in `(%ebx,%esi,2,2)'"},
          {"incl (%ebx,)", "expecting index register or scale factor after `,'; got ')'"},
          {"incl (%eax,%esp)", "`(%eax,%esp)' is not a valid base/index expression"},
          {"incl (%eax,%si)", "`(%eax,%si)' is not a valid base/index expression"},
          {"incl (%bx,%si,2)", "`(%bx,%si,2)' is not a valid base/index expression"},
          {"incl (%si,%bx)", "`(%si,%bx)' is not a valid base/index expression"},
          {"incl (%ax)", "`(%ax)' is not a valid base/index expression"},
          {"movsb (%esi),(%di)", "`(%di)' is not a valid string address expression"},
          {"{disp16} incl (%eax)", "invalid `{disp16}' prefix"},
          {"{disp32} incl (%bx)", "invalid `{disp32}' prefix"},
      });
}

TEST(InstructionErrors, WhenNoTemplateFits) {
  // The message depends on how close the nearest form came: the number of operands, then their
  // type, then their size. "add %eax,$1" has the right number but an immediate as destination.
  // (%dx) is read as an I/O port, which mov cannot take. {evex} and {vex} rule out the templates
  // without that encoding, so nothing is left for vzeroall or add.
  expect_errors(att, {
                         {"add %eax", "number of operands mismatch for `add'"},
                         {"add %eax,$1", "operand type mismatch for `add'"},
                         {"mov (%dx),%ax", "operand size mismatch for `mov'"},
                         {"bswap %al", "operand size mismatch for `bswap'"},
                         {"shl %ecx,%eax", "operand size mismatch for `shl'"},
                         {"xadd %al,%ebx", "register type mismatch for `xadd'"},
                         {"leab (%eax),%eax", "invalid instruction suffix for `lea'"},
                         {"addq $1,(%eax)", "invalid instruction suffix for `add'"},
                         {"{evex} vzeroall", "unsupported instruction `vzeroall'"},
                         {"{vex} add %eax,%ebx", "unsupported instruction `add'"},
                     });
}

TEST(InstructionErrors, InTheOperandSize) {
  // When a suffix contradicts both registers, as in "movl %ax,%bx", the message names the last.
  // The register of movdir64b holds an address, so its width must be that of the memory operand's
  // address. "inc (%eax)" normally gets a default size and a warning; .operand_check error makes
  // it an error. 0x10000 is one more than a 16-bit offset can hold.
  expect_errors(
      att, {
               {"movl %ax,%bx", "incorrect register `%bx' used with `l' suffix"},
               {"incw %eax", "incorrect register `%eax' used with `w' suffix"},
               {"movb %eax,(%ebx)", "`%eax' not allowed with `movb'"},
               {"negl %al", "`%al' not allowed with `negl'"},
               {"movdir64b (%eax),%bx", "invalid register operand size for `movdir64b'"},
               {"pop %cs", "you can't `pop %cs'"},
               {".operand_check error\ninc (%eax)",
                "no instruction mnemonic suffix given and no register operands; can't size `inc'"},
               {".code16\nljmp $8,$0x10000", "16-bit jump out of range"},
           });
}

TEST(InstructionErrors, InThePrefixes) {
  // What counts for lock is a memory destination, so "lock add (%eax),%ebx", which only reads
  // memory, is refused as well. xacquire wants a lock too, while xrelease also accepts a mov that
  // stores to memory. A segment prefix and a segment in the operand are the same type of prefix,
  // so fs together with %gs clashes. The destination of movs is fixed to %es and cannot be
  // overridden.
  expect_errors(att,
                {
                    {"lock add %eax,%ebx", "expecting lockable instruction after `lock'"},
                    {"lock add (%eax),%ebx", "expecting lockable instruction after `lock'"},
                    {"repz inc %eax", "invalid instruction `inc' after `repz'"},
                    {"data16 paddb %mm0,%mm1", "data size prefix invalid with `paddb'"},
                    {"xacquire nop", "invalid instruction `nop' after `xacquire'"},
                    {"xacquire incl (%eax)", "missing `lock' with `xacquire'"},
                    {"xacquire mov %ebx,(%eax)", "instruction `mov' after `xacquire' not allowed"},
                    {"xrelease mov (%eax),%ebx",
                     "memory destination needed for instruction `mov' after `xrelease'"},
                    {"bnd nop", "expecting valid branch instruction after `bnd'"},
                    {"bnd vzeroall", "expecting valid branch instruction after `bnd'"},
                    {"wait vzeroall", "invalid instruction `vzeroall' after `wait'"},
                    {"notrack ret", "expecting indirect branch instruction after `notrack'"},
                    {"bndmk (%bx),%bnd0", "16-bit address isn't allowed in MPX instructions"},
                    {"movsb (%esi),%ds:(%edi)", "`movs' operand 2 must use `%es' segment"},
                    {"fs incl %gs:(%eax)", "same type of prefix used twice"},
                });
}

// A section like ".bss" has no bytes in the object, so code there is refused as data is: a
// statement that a cache knows from ".text" too, and a branch.
TEST(InstructionErrors, InASectionWithoutBytes) {
  const std::string message = "Error: attempt to store non-zero value in section `.bss'";
  // The second row assembles the same nop in ".text" first. In the third, each of the two branches
  // reports its own error, so the message is expected twice. Zero data is accepted in ".bss", and
  // code that follows in ".text" is written as usual.
  expect_source_cases({
      {".bss; x: movl $x, %eax", "", message},
      {"nop; .bss; nop", "", message},
      {".bss; jmp x; x: call x", "", message + "\n" + message},
      {".section .zeros,\"b\"; ret", "",
       "Error: attempt to store non-zero value in section `.zeros'"},
      {".bss; .byte 0; .text; ret", "c3"},
  });
}

TEST(InstructionErrors, LeaveNoBytes) {
  // The option -Z has the object written in spite of errors, so that its contents can be examined.
  // One instruction fails over its prefix, the other over its suffix, and the nop and ret around
  // them must end up side by side.
  const Assembly result = assemble("nop; lock add %eax,%ebx; movl %ax,x; ret", {"-Z"});
  EXPECT_EQ(result.hex(), "90 c3");
  // The refused movl names the symbol x, so a relocation would remain if the instruction had been
  // partly written.
  EXPECT_EQ(result.relocations(), Lines{});
}

}  // namespace
}  // namespace tests
