// The fences that the -mlfence options put around loads and branches.

#include <gmock/gmock.h>

#include "tests/end-to-end/instructions/instruction_cases.h"

namespace tests {
namespace {

TEST(LoadHardening, FencesEachLoad) {
  // Tells only whether the option changes the bytes at all, not where the fence went or which
  // instruction it is.
  const auto fenced = [](const char* source) {
    return assemble_cleanly(source, {"-mlfence-after-load=yes"}).hex() != assemble(source).hex();
  };
  // Instructions that read memory and write it back count as loads, and so do those that read it
  // implicitly, such as `pop`, `lodsb` and `xlat`.
  for (const char* load : {"mov (%eax),%ebx",
                           "mov 4,%eax",
                           "add %ebx,(%eax)",
                           "cmpl $1,(%eax)",
                           "notl (%eax)",
                           "shll (%eax)",
                           "btl $1,(%eax)",
                           "xadd %ebx,(%eax)",
                           "cmpxchg8b (%eax)",
                           "pop %eax",
                           "pop %fs",
                           "popf",
                           "lodsb",
                           "xlat",
                           "flds (%eax)",
                           "fldcw (%eax)",
                           "lgdt (%eax)",
                           "pfadd (%eax),%mm0",
                           "vldmxcsr (%eax)",
                           "vblendvps %xmm0,(%eax),%xmm1,%xmm2"}) {
    EXPECT_TRUE(fenced(load)) << load;
  }
  // Pure stores, register operations, `lea`, which only computes an address, and the prefetch
  // hint.
  for (const char* other : {"mov %ebx,(%eax)", "add %eax,%ebx", "lea (%eax),%ebx", "stosb",
                            "fstps (%eax)", "fistpl (%eax)", "sgdt (%eax)", "prefetcht0 (%eax)",
                            "vstmxcsr (%eax)", "vmovaps %xmm0,(%eax)"}) {
    EXPECT_FALSE(fenced(other)) << other;
  }
  // The fence, 0f ae e8, follows the whole repeated instruction and cannot come between its
  // iterations, hence the warning.
  expect_bytes(with({"-mlfence-after-load=yes"}),
               {{"repe cmpsb", "f3 a6 0f ae e8",
                 "`cmps` changes flags which would affect control flow behavior"}});
}

TEST(LoadHardening, FencesIndirectBranches) {
  const char* const avoid = "indirect `jmp` with memory operand should be avoided";
  // Only the branch through a register gets a fence; the jump through memory and the `ret` stay
  // bare.
  expect_bytes(with({"-mlfence-before-indirect-branch=register"}),
               {{"call *%eax; jmp *(%eax); ret", "0f ae e8 ff d0 ff 20 c3"},
                {"notrack; jmp *%eax", "3e ff e0",
                 "`notrack` skips -mlfence-before-indirect-branch on `jmp`"}});
  // No fence is added here, and the jump through memory gets a warning instead.
  expect_bytes(with({"-mlfence-before-indirect-branch=memory"}),
               {{"call *%eax; jmp *(%eax)", "ff d0 ff 20", avoid}});
  // This setting also covers `ret`, which first gets c1 24 24 00, a shift of the return address by
  // zero that leaves it unchanged.
  expect_bytes(with({"-mlfence-before-indirect-branch=all"}),
               {{"jmp *%eax; ret", "0f ae e8 ff e0 c1 24 24 00 0f ae e8 c3"}});
  // Together with fences after loads, the branch through a register gets none of its own.
  expect_bytes(with({"-mlfence-before-indirect-branch=all", "-mlfence-after-load=yes"}),
               {{"jmp *%eax", "ff e0"}});
}

TEST(LoadHardening, FencesReturns) {
  // Inverting the word on the stack twice restores it. The prefix 66 keeps both operations as wide
  // as the address that `retw` pops.
  expect_bytes(with({"-mlfence-before-ret=not"}),
               {{"retw $4", "66 f7 14 24 66 f7 14 24 0f ae e8 66 c2 04 00"}});
  expect_bytes(with({"-mlfence-before-ret=yes"}), {{"ret; lret", "c1 24 24 00 0f ae e8 c3 cb"}});
  // A fence between a prefix and its `ret` would part them, so the `ret` is left alone. A raw byte
  // just before it might be a prefix and has the same effect, but a byte in another section does
  // not. The second "Warning: " is written out because expect_bytes adds only the first.
  expect_bytes(with({"-mlfence-before-ret=or"}),
               {
                   {"ret", "83 0c 24 00 0f ae e8 c3"},
                   {"rep; ret", "f3 c3", "`rep` skips -mlfence-before-ret on `ret`"},
                   {".byte 0xf3; ret", "f3 c3",
                    "constant directive skips -mlfence-before-ret\n"
                    "Warning: `constant directive` skips -mlfence-before-ret on `ret`"},
                   {".data; .byte 0; .text; ret", "83 0c 24 00 0f ae e8 c3"},
               });
  // A 16-bit address cannot have the stack pointer as its base, so this is an error.
  expect_errors({".code16", {"-mlfence-before-ret=or"}},
                {{"ret", "16-bit addressing unavailable for `ret'"}});
}

}  // namespace
}  // namespace tests
