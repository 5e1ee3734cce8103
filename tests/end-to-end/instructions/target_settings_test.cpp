// The target's options and directives, each by what it changes.

#include <gmock/gmock.h>

#include "tests/end-to-end/instructions/instruction_cases.h"

namespace tests {
namespace {

using testing::HasSubstr;

TEST(TargetOptions, ChangeTheBytes) {
  // The option drops the prefix both where it is a statement of its own and where it leads an
  // instruction. The f0 of `mov %cr8` stays, as there it is part of how 32-bit code names the
  // register; without it the bytes would mean cr0.
  expect_bytes(with({"-momit-lock-prefix=yes"}),
               {{"lock; lock incl (%eax)", "ff 00"}, {"mov %cr8,%eax", "f0 0f 20 c0"}});
  // A fence becomes `lock addl $0,(%esp)`, five bytes, so two of them give ten. The address has a
  // 32-bit base register, which 16-bit addressing lacks, hence the error in the next check.
  expect_bytes(with({"-mfence-as-lock-add=yes"}),
               {{"mfence; sfence", "f0 83 04 24 00 f0 83 04 24 00"}});
  expect_errors({".code16", {"-mfence-as-lock-add=yes"}},
                {{"lfence", "16-bit addressing unavailable for `lfence'"}});
  // The prefix counts in the length of the jump: f2 eb fd is three bytes and fd is -3, back to its
  // own start. The nop takes no prefix, and a return that was written with one gets no second.
  expect_bytes(with({"-madd-bnd-prefix"}),
               {{"1: jmp 1b; nop; bnd ret", "f2 eb fd 90 f2 c3"},
                {"rep ret", "f2 c3", "replacing `rep'/`repe' prefix by `bnd'"}});
  // Operand order and brackets turn to Intel's, while registers keep their `%'. The bytes load eax
  // from the address in ebx.
  expect_bytes(with({"-msyntax=intel"}), {{"mov %eax, %fs:[%ebx]", "64 8b 03"}});
  expect_bytes(with({"-mnaked-reg"}), {{"mov (ebx),eax", "8b 03"}});
  expect_bytes(with({"-mmnemonic=INTEL"}), {{"fdiv %st,%st(1)", "dc f9"}});
  // The last byte, 0x60, is scale 01, index 100, base 000: eiz encodes as no index, yet its scale
  // of 2 is kept.
  expect_bytes(with({"-mindex-reg"}), {{"mov (%eax,%eiz,2),%eax", "8b 04 60"}});
  // A shift by one also has the shorter form d1 e0; under this tuning the form with an immediate
  // byte is chosen.
  expect_bytes(with({"-mtune=i486"}), {{"shl $1,%eax", "c1 e0 01"}});
  expect_bytes(with({"-n"}), {{"ret; .balign 4,0x90", "c3 90 90 90"}});
  // None of these switches shows in the bytes: ff d0 is the call through eax, de c1 the popping
  // add that a bare fadd stands for, and 66 a prefix with no instruction behind it.
  expect_bytes(with({"-q", "--32", "--divide", "-mamd64", "-mintel64", "-mrelax-relocations=no"}),
               {{"call %eax; fadd; data16", "ff d0 de c1 66"}});
}

TEST(TargetOptions, SetTheChecks) {
  // Neither the VEX form nor sfence counts as SSE for this check, and a directive in the source
  // overrides the option.
  expect_bytes(with({"-msse-check=warning"}),
               {{"addps %xmm0,%xmm1", "0f 58 c8", "SSE instruction `addps' is used"},
                {"vaddps %xmm0,%xmm1,%xmm1; sfence", "c5 f0 58 c8 0f ae f8"},
                {".sse_check none\naddps %xmm0,%xmm1", "0f 58 c8"}});
  expect_errors(with({"-msse-check=error"}),
                {{"pxor %xmm0,%xmm1", "SSE instruction `pxor' is used"}});
  expect_bytes(with({"-moperand-check=none"}), {{"inc (%eax)", "ff 00"}});
}

TEST(TargetOptions, RefuseUnknownValues) {
  // `.sse' is a good argument of the .arch directive, as a later test shows, but no value of any
  // of these options. The source is empty, so the failure comes from the option alone.
  for (const std::string name :
       {"march", "mtune", "mmnemonic", "msyntax", "msse-check", "moperand-check", "mavxscalar",
        "mvexwig", "mevexlig", "mevexwig", "mevexrcig", "momit-lock-prefix", "mfence-as-lock-add",
        "mrelax-relocations", "malign-branch", "mlfence-after-load", "mlfence-before-ret",
        "mlfence-before-indirect-branch"}) {
    const Assembly result = assemble("", {"-" + name + "=.sse"});
    EXPECT_EQ(result.messages(), "Fatal error: invalid -" + name + "= option: `.sse'");
    EXPECT_EQ(result.status, 1);
  }
  // The boundary refuses 8 although it is a power of two, 48 although it is larger than the
  // accepted-looking 32, and 32x for the letter behind its number. i286 is refused here but known
  // to the directive.
  const std::pair<std::string, std::string> cases[] = {
      {"-march=i286", "invalid -march= option: `i286'"},
      {"-malign-branch-boundary=8", "invalid -malign-branch-boundary= value: 8"},
      {"-malign-branch-boundary=48", "invalid -malign-branch-boundary= value: 48"},
      {"-malign-branch-boundary=32x", "invalid -malign-branch-boundary= value: 32x"},
      {"-malign-branch-prefix-size=6", "invalid -malign-branch-prefix-size= value: 6"},
      {"--64", "no compiled in support for x86_64"},
      {"-mbig-obj", "selected target format 'pe-bigobj-i386' unknown"},
      {"-march=iamcu", "Intel MCU is 32bit ELF only"},
      {"-march=l1om", "Intel L1OM is 64bit ELF only"},
  };
  for (const auto& [option, message] : cases) {
    EXPECT_EQ(assemble("", {option}).messages(), "Fatal error: " + message);
  }
}

TEST(TargetOptions, AreListedInTheHelp) {
  const std::string help = run_tool({kel_path(), "--target-help"});
  EXPECT_THAT(
      help,
      HasSubstr("CPU is one of:\n"
                "                           generic32, generic64, i386, i486, i586, i686,\n"));
  // In the list matched above, i386 follows generic64, so this text can only come from another
  // list, one that has the 16-bit CPUs too.
  EXPECT_THAT(help, HasSubstr("generic64, i8086, i186,"));
  EXPECT_THAT(help, HasSubstr("nohreset\n  -mtune=CPU"));
  EXPECT_THAT(help, HasSubstr("don't require `%' prefix"));
  EXPECT_THAT(help, HasSubstr("byte boundary\n"
                              "                           (none right behind data or a lone "
                              "prefix)\n  -malign-branch="));
  EXPECT_THAT(help, testing::Not(HasSubstr("yonah")));
}

TEST(Architecture, GatesInstructionsAndRegisters) {
  // A message names the CPU with the extensions added so far. `.nosse2' is missing from
  // `pentium4.nosse' because SSE2 had already gone with SSE. An instruction may need more than one
  // extension, as vaesenc needs AVX beside AES, or another one for wider operands, as vpaddb does
  // for ymm. Registers are gated by themselves: an unknown one is a bad name, whatever the
  // instruction.
  expect_errors(
      att,
      {
          {".arch i386\nbswap %eax", "`bswap' is not supported on `i386'"},
          {".arch i686\n.arch .sse\naddpd %xmm0,%xmm1", "`addpd' is not supported on `i686.sse'"},
          {".arch pentium4\n.arch .nosse\n.arch .nosse2\naddpd (%eax),%xmm1",
           "`addpd' is not supported on `pentium4.nosse'"},
          {".arch i386\n.arch .aes\nvaesenc %xmm0,%xmm1,%xmm2",
           "`vaesenc' is not supported on `i386.aes'"},
          {".arch corei7\n.arch .avx\nvpaddb %ymm0,%ymm1,%ymm2",
           "unsupported instruction `vpaddb'"},
          {".arch corei7\n.arch .avx2\nvpaddb %zmm0,%zmm1,%zmm2", "bad register name `%zmm0'"},
          {".arch i686\nmov %tr6,%eax", "bad register name `%tr6'"},
          {".arch i486\nmov %cr8,%eax", "bad register name `%cr8'"},
          {".code16\n.arch i286\npush %fs", "bad register name `%fs'"},
          {".code16\n.arch i286\nincl (%bx)", "invalid instruction suffix for `inc'"},
          {".code16\n.arch i8086\n.arch .avx\nvzeroall",
           "instruction `vzeroall' isn't supported outside of protected mode."},
          {".arch i286\n.code32", "32bit mode not supported on `i286'."},
      });
  // An extension may be added to a CPU that never had it. The last row turns jump promotion off
  // and on again around a short jump, whose distance is 0 as the directives between emit nothing.
  expect_bytes(att, {
                        {".arch i386\n.arch .sse\naddps %xmm0,%xmm1", "0f 58 c8"},
                        {".arch i286\nnop", "90", "use .code16 to ensure correct addressing mode"},
                        {".arch i686,nojumps\njz 1f\n.arch i686,jumps\n1:", "74 00"},
                    });
  expect_bytes(with({"-march=i686+sse2"}), {{"addpd %xmm0,%xmm1", "66 0f 58 c8"}});
  expect_errors(with({"-march=i686+sse2"}),
                {{"lddqu (%eax),%xmm0", "`lddqu' is not supported on `i686.sse2'"}});
  expect_errors(with({"-march=+nosse"}),
                {{"ldmxcsr (%eax)", "`ldmxcsr' is not supported on `i386nosse'"}});
}

TEST(TargetDirectives, RefuseBadArguments) {
  // CPU names and check levels are matched by case, unlike the value INTEL of -mmnemonic above. An
  // extension, unlike a CPU, takes no modifier behind a comma.
  expect_errors(
      att, {
               {".arch", "missing cpu architecture"},
               {".arch I386", "no such architecture: `I386'"},
               {".arch i686,foo", "no such architecture modifier: `foo'"},
               {".arch .sse,nojumps", "junk at end of line, first unrecognized character is `,'"},
               {".intel_syntax foo", "bad argument to syntax directive."},
               {".sse_check", "missing argument for sse_check directive"},
               {".operand_check Warning", "bad argument to operand_check directive."},
               {".allow_index_reg\n.disallow_index_reg\nincl (,%eiz)", "bad register name `%eiz)'"},
           });
}

TEST(TargetDirectives, StoreData) {
  // The sizes are 2 and 4 bytes for the integers and 4, 8 and 10 for the floats; .noopt and .optim
  // emit nothing. The .align counts bytes: three zeros lead from offset 1 to 4.
  expect_bytes(att, {
                        {".value 1; .slong -2; .noopt x; .optim", "01 00 fe ff ff ff"},
                        {".ffloat 1; .dfloat 1; .tfloat 1",
                         "00 00 80 3f 00 00 00 00 00 00 f0 3f 00 00 00 00 00 00 00 80 ff 3f"},
                        {".byte 1; .align 4,0", "01 00 00 00"},
                    });
  // The constant 7 needs no relocation, and the 4 of x+4 is stored in place. Offsets of symbols
  // are in hexadecimal. Without an alignment of its own a block gets one by its size: b, of 6
  // bytes, goes to 4; c asks for 32 and goes to 0x20; d, of 9 bytes, goes to the next multiple of
  // 8, 0x28.
  const Assembly result = assemble_cleanly(R"(
    .secrel32 x+4, 7, y
    .lcomm a,1; .lcomm b,6; .lcomm c,1,32; .lcomm d,9)");
  EXPECT_EQ(result.hex(), "04 00 00 00 07 00 00 00 00 00 00 00");
  EXPECT_EQ(result.relocations(), (Lines{"0 secrel32 x", "8 secrel32 y"}));
  EXPECT_EQ(result.symbol("b"), ".bss+4 static");
  EXPECT_EQ(result.symbol("c"), ".bss+20 static");
  EXPECT_EQ(result.symbol("d"), ".bss+28 static");
}

TEST(TargetSymbols, TheGlobalOffsetTableHasNoRelocationInThisFormat) {
  // The name alone turns a plain 32-bit immediate into a reference of this kind, for which COFF
  // has no relocation type.
  expect_errors(att, {{"add $_GLOBAL_OFFSET_TABLE_,%ebx",
                       "cannot represent relocation type QIV_RELOC_386_GOTPC"}});
}

}  // namespace
}  // namespace tests
