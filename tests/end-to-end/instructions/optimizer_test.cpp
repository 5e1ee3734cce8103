// The shorter encodings that -O, -O2 and -Os choose.

#include <gmock/gmock.h>

#include "tests/end-to-end/instructions/instruction_cases.h"

namespace tests {
namespace {

// A register combined with itself by exclusive or or subtraction gives zero, so the 128-bit form
// does, as it clears the upper bits too. Merge masking prevents this, since some old elements must
// survive. At 256 the longer prefix stays: its displacement is stored as 256/16 = 16 in one byte,
// where the short prefix would need four.
TEST(Optimizer, AtLevelOne) {
  expect_bytes(
      with({"-O"}),
      {
          {"andl %eax,%eax; testl $1,%ebx", "21 c0 f7 c3 01 00 00 00"},
          {"vxorps %ymm1,%ymm1,%ymm2; vxorps %ymm0,%ymm1,%ymm2", "c5 f0 57 d1 c5 f4 57 d0"},
          {"vpxord %zmm1,%zmm1,%zmm2; vpsubq %zmm1,%zmm1,%zmm2{%k1}{z}", "c5 f1 ef d1 c5 f1 fb d1"},
          {"vpxord %zmm1,%zmm1,%zmm2{%k1}", "62 f1 75 49 ef d1"},
          {"{evex} vpxord %ymm1,%ymm1,%ymm2", "62 f1 75 28 ef d1"},
          {"{nooptimize} vpxord %zmm1,%zmm1,%zmm2", "62 f1 75 48 ef d1"},
          {"kxord %k1,%k1,%k2", "c5 f4 47 d1"},
          {"vmovdqa32 64(%eax),%xmm1", "c5 f9 6f 48 40"},
          {"vmovdqa32 256(%eax),%xmm1", "62 f1 7d 08 6f 48 10"},
          {"vmovdqa32 8(%eax),%xmm1", "62 f1 7d 08 6f 88 08 00 00 00"},
          {"vmovdqu16 %ymm1,(%eax); vmovdqu8 (%eax),%ymm1", "c5 fe 7f 08 c5 fe 6f 08"},
          {"vporq (%eax),%ymm1,%ymm2", "c5 f5 eb 10"},
          {"vporq (%eax){1to4},%ymm1,%ymm2", "62 f1 f5 38 eb 10"},
          {"lea %fs:(%eax),%eax", "8d 00", "segment override on `lea' is ineffectual"},
      });
}

// `test` sets the same flags without writing the register, provided both operands are the same.
// Narrowing 512 bits to 128 under `{evex}` needs AVX512VL, which a 256-bit source already implies.
TEST(Optimizer, AtLevelTwo) {
  expect_bytes(with({"-O2"}),
               {
                   {"andl %eax,%eax; or %bl,%bl; or %ax,%bx", "85 c0 84 db 66 09 c3"},
                   {"{evex} vpxord %ymm1,%ymm1,%ymm2", "62 f1 75 08 ef d1"},
                   {"{evex} vpxord %zmm1,%zmm1,%zmm2", "62 f1 75 48 ef d1"},
                   {".arch .avx512vl\n{evex} vpxord %zmm1,%zmm1,%zmm2", "62 f1 75 08 ef d1"},
               });
}

// A byte test of $0x80 would take the sign flag from bit 7, and `%esi` has no byte register in
// 32-bit code, so both stay long.
TEST(Optimizer, ForSize) {
  expect_bytes(with({"-Os"}),
               {
                   {"testl $1,%ebx; test $0x7f,%ax", "f6 c3 01 a8 7f"},
                   {"test $0x80,%ebx; test $1,%esi", "f7 c3 80 00 00 00 f7 c6 01 00 00 00"},
                   {"andl %eax,%eax; vpxord %zmm1,%zmm1,%zmm2", "21 c0 c5 f1 ef d1"},
               });
  expect_bytes(with({"-Os", "-Ofoo"}), {{"vxorps %ymm1,%ymm1,%ymm2", "c5 f4 57 d1"}});
}

}  // namespace
}  // namespace tests
