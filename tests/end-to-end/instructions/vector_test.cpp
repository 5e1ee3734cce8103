// VEX and EVEX: their fields, the options for the ignored ones, and what AVX-512 forbids.

#include <gmock/gmock.h>

#include "tests/end-to-end/instructions/instruction_cases.h"

namespace tests {
namespace {

TEST(Vector, FillsThePrefix) {
  // The middle field of the prefix holds a register inverted: in ec, or 1 1101 1 00, 1101 is ymm2
  // and the next bit the 256-bit length. Which operand goes there varies: vpsllw puts its
  // destination there, shlx its count. A fourth register takes the high half of a last byte, so 25
  // is xmm2 with the immediate 5. With EVEX a one-byte displacement counts in units of the memory
  // operand: 8128 is 127 * 64 and gives 7f, 8192 and 8 do not fit and take four bytes, and -8 with
  // an eight-byte broadcast is ff.
  expect_bytes(att, {
                        {"vaddps %ymm1,%ymm2,%ymm3", "c5 ec 58 d9"},
                        {"vpsllw $1,%xmm2,%xmm3", "c5 e1 71 f2 01"},
                        {"vmaskmovps %xmm1,%xmm2,(%eax)", "c4 e2 69 2e 08"},
                        {"shlx %eax,%ebx,%ecx", "c4 e2 79 f7 cb"},
                        {"vblendvps %xmm1,%xmm2,%xmm3,%xmm4", "c4 e3 61 4a e2 10"},
                        {"vpermil2ps $5,(%eax),%xmm2,%xmm3,%xmm4", "c4 e3 e1 48 20 25"},
                        {"vprotb (%eax),%xmm2,%xmm3", "8f e9 e8 90 18"},
                        {"vaddps {rz-sae},%zmm1,%zmm2,%zmm3{%k1}{z}", "62 f1 6c f9 58 d9"},
                        {"vcvtpd2ps (%eax){1to4},%xmm1", "62 f1 fd 38 5a 08"},
                        {"vmovaps 8128(%eax),%zmm1", "62 f1 7c 48 28 48 7f"},
                        {"vmovaps 8192(%eax),%zmm1", "62 f1 7c 48 28 88 00 20 00 00"},
                        {"vmovaps 8(%eax),%zmm1", "62 f1 7c 48 28 88 08 00 00 00"},
                        {"vaddpd -8(%eax){1to8},%zmm1,%zmm1", "62 f1 f5 58 58 48 ff"},
                        {"{disp32} vmovaps 64(%eax),%zmm1", "62 f1 7c 48 28 88 40 00 00 00"},
                        {"vscatterdps %zmm1,4(,%zmm1,2){%k1}", "62 f2 7d 49 a2 0c 4d 04 00 00 00"},
                    });
}

TEST(Vector, OptionsSetTheIgnoredFields) {
  // Only the scalar instruction ignores the length bit: ee has it set, while e8, of the packed
  // one, has it clear.
  expect_bytes(with({"-mavxscalar=256"}), {{"vaddss %xmm1,%xmm2,%xmm3", "c5 ee 58 d9"},
                                           {"vaddps %xmm1,%xmm2,%xmm3", "c5 e8 58 d9"}});
  // The two-byte prefix has no W bit, so setting it forces the three-byte one. vpermilps defines W
  // as 0 and keeps it under the option.
  expect_bytes(with({"-mvexwig=1"}), {{"vaddps %xmm1,%xmm2,%xmm3", "c4 e1 e8 58 d9"},
                                      {"vpermilps %xmm1,%xmm2,%xmm3", "c4 e2 69 0c d9"}});
  // The length is the two bits below the top one of the fourth byte: 29 holds 01 for 256, and 49
  // in the next check 10 for 512.
  expect_bytes(with({"-mevexlig=256"}), {{"vaddss %xmm1,%xmm2,%xmm3{%k1}", "62 f1 6e 29 58 d9"}});
  expect_bytes(with({"-mevexlig=512"}), {{"vaddss %xmm1,%xmm2,%xmm3{%k1}", "62 f1 6e 49 58 d9"}});
  // vpaddd is told from its 64-bit sibling by W, so the option must leave it at 0.
  expect_bytes(with({"-mevexwig=1"}), {{"vpaddb %zmm1,%zmm2,%zmm3", "62 f1 ed 48 fc d9"},
                                       {"vpaddd %zmm1,%zmm2,%zmm3", "62 f1 6d 48 fe d9"}});
  // With {sae} alone the rounding bits mean nothing; 58 is 0 10 1 1 000, where 10 is `ru'.
  expect_bytes(with({"-mevexrcig=ru"}), {{"vmaxps {sae},%zmm1,%zmm2,%zmm3", "62 f1 6c 58 5f d9"}});
}

TEST(Vector, Sse2AvxUsesTheVexTwin) {
  // The old two-operand form reads its destination, so the twin names that register twice: ea
  // holds xmm2 inverted beside the xmm2 of d1. The implied xmm0 of pblendvb becomes an explicit
  // last byte, so both spellings give the same code. MMX operands have no twin and stay as they
  // are, as does everything once AVX is switched off.
  expect_bytes(with({"-msse2avx"}),
               {
                   {"addss %xmm1,%xmm2", "c5 ea 58 d1"},
                   {"movaps (%eax),%xmm2", "c5 f8 28 10"},
                   {"movss %xmm1,%xmm2; {store} movss %xmm1,%xmm2", "c5 ea 10 d1 c5 ea 11 ca"},
                   {"psrlw $1,%xmm2", "c5 e9 71 d2 01"},
                   {"cmpltps (%eax),%xmm2", "c5 e8 c2 10 01"},
                   {"pblendvb %xmm1,%xmm2; pblendvb %xmm0,%xmm1,%xmm2",
                    "c4 e3 69 4c d1 00 c4 e3 69 4c d1 00"},
                   {"paddb %mm1,%mm2; cvtpi2ps %mm1,%xmm2", "0f fc d1 0f 2a d1"},
                   {".arch .noavx\naddss %xmm1,%xmm2", "f3 0f 58 d1"},
               });
}

TEST(Vector, RefusesMalformedDecorations) {
  // These fail for the decoration itself, and no message names the instruction. k0 is refused
  // because its number in the mask field means that there is no mask. 1to32 is no broadcast at
  // all, whereas the 1to8 of the next test is one that does not suit its instruction.
  expect_errors(att, {
                         {"vmovaps %zmm1,%zmm2{%k0}", "`%k0' can't be used for write mask"},
                         {"vmovaps %zmm1,%zmm2{z}", "zeroing-masking only allowed with write mask"},
                         {"vmovaps %zmm1,%zmm2{%k1}{%k2}", "duplicated `{%k2}'"},
                         {"vmovaps %zmm1{%k1},%zmm2{z}", "invalid zeroing-masking `{z}'"},
                         {"vmovaps %zmm1,%zmm2{y}", "unknown vector operation: `{y}'"},
                         {"vmovaps %zmm1,%zmm2{%k1", "missing `}' in `{%k1'"},
                         {"vaddps (%eax){1to32},%zmm1,%zmm2", "Unsupported broadcast: `{1to32}'"},
                         {"vaddps {rn-sae}x,%zmm1,%zmm1,%zmm2", "Junk after '}': 'x'"},
                         {"vaddps {rn-sae,%zmm1,%zmm1,%zmm2", "Missing '}': '{rn-sae'"},
                         {"vaddps {sae},{sae},%zmm1,%zmm2", "duplicated `{sae}'"},
                     });
}

TEST(Vector, RefusesWhatCannotBeEncoded) {
  // Here the decorations are well formed but do not suit the instruction, which each message
  // names. A zmm register holds 16 floats, so 1to8 is wrong for vaddps. The index of a gather must
  // be a vector as wide as its data needs, and its EVEX form must have a mask. The immediate of
  // vpermil2ps shares a byte with a register, hence 4 bits and no 16.
  expect_errors(
      att,
      {
          {"vaddps (%eax){1to8},%zmm1,%zmm2", "unsupported broadcast for `vaddps'"},
          {"vaddps %zmm0{1to16},%zmm1,%zmm2", "unsupported broadcast for `vaddps'"},
          {"vaddss (%eax){1to4},%xmm1,%xmm2", "unsupported broadcast for `vaddss'"},
          {"add %eax,%ebx{%k1}", "unsupported masking for `add'"},
          {"vmovaps %zmm1,(%eax){%k1}{z}", "unsupported masking for `vmovaps'"},
          {"vcmpeqps %zmm1,%zmm2,%k2{%k1}{z}", "unsupported masking for `vcmpeqps'"},
          {"vaddps %zmm0{%k1},%zmm1,%zmm2", "mask not on destination operand for `vaddps'"},
          {"vmaxps {rn-sae},%zmm0,%zmm1,%zmm2", "unsupported static rounding/sae for `vmaxps'"},
          {"vaddps $1,%zmm0,%zmm1,%zmm2", "operand type mismatch for `vaddps'"},
          {"vcmpps {sae},$1,%zmm0,%zmm1,%k1",
           "RC/SAE operand must follow immediate operands for `vcmpps'"},
          {"vmovaps (%eax,%xmm1),%xmm2", "unsupported vector index register for `vmovaps'"},
          {"vgatherdps %ymm0,(%eax,%xmm1),%ymm2", "invalid VSIB address for `vgatherdps'"},
          {"vgatherdps (%eax,%zmm1),%zmm2", "default mask isn't allowed for `vgatherdps'"},
          {"vpermil2ps $16,%xmm0,%xmm1,%xmm2,%xmm3",
           "constant doesn't fit in 4 bits for `vpermil2ps'"},
          {".arch .noavx512vl\nvpternlogd $1,%xmm0,%xmm1,%xmm2",
           "unsupported instruction `vpternlogd'"},
          {".operand_check error\nvgatherdps %xmm0,(%eax,%xmm1),%xmm1",
           "mask, index, and destination registers must be distinct for `vgatherdps'"},
      });
  // Operands run the other way in this syntax, so the rule about {sae} and immediates says
  // `precede' where the AT&T message says `follow'. A qword is a single element here, which serves
  // only as a broadcast.
  expect_errors(intel, {
                           {"vcvtpd2ps ymm1, qword ptr [eax]",
                            "broadcast is needed for operand of such type for `vcvtpd2ps'"},
                           {"vcmpps k1, zmm1, zmm2, 1, {sae}",
                            "RC/SAE operand must precede immediate operands for `vcmpps'"},
                       });
}

TEST(Vector, WarnsOfDoubtfulRegisters) {
  // The VEX gather has its mask in a vector register, so three registers must differ; with EVEX
  // the mask is a k register and two are left. The check level changes the message, not the bytes.
  // v4fmaddps reads four registers from a multiple of four, so zmm5 means zmm4 to zmm7, but the
  // prefix keeps the 5 that was written.
  expect_bytes(
      att, {
               {"vgatherdps %xmm1,(%eax,%xmm2),%xmm1", "c4 e2 71 92 0c 10",
                "mask, index, and destination registers should be distinct"},
               {"vgatherdps (%eax,%zmm1),%zmm1{%k1}", "62 f2 7d 49 92 0c 08",
                "index and destination registers should be distinct"},
               {".operand_check none\nvgatherdps (%eax,%zmm1),%zmm1{%k1}", "62 f2 7d 49 92 0c 08"},
               {"v4fmaddps (%eax),%zmm5,%zmm1", "62 f2 57 48 9a 08",
                "source register `%zmm5' implicitly denotes `%zmm4' to `%zmm7' source group in "
                "`v4fmaddps'"},
           });
}

}  // namespace
}  // namespace tests
