// The whole assembler, with its shortcuts and without them, which must agree on every byte. The
// first byte of the input picks the options that change the code most, and the syntax.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>

#include "fuzz/assembler/harness.h"

namespace {

const std::initializer_list<const char*> option_sets[] = {
    {},
    {"-O2", "-mbranches-within-32B-boundaries"},
    {"-al", "-g"},
    {"-msyntax=intel", "-mnaked-reg"},
    {"--gdwarf-5", "-alhnm"},
    {"-msyntax=intel", "-mnaked-reg", "-O2", "-al"},
    {"-Os", "-malign-branch-boundary=32", "-malign-branch=jcc+fused+jmp"},
    {"-msyntax=intel", "-mnaked-reg", "-g", "-mbranches-within-32B-boundaries"},
    {"-malign-branch-boundary=16", "-malign-branch=jcc+fused+jmp+call+ret+indirect",
     "-malign-branch-prefix-size=4"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t choice = size == 0 ? 0 : data[0] % std::size(option_sets);
  fuzz::compare_roads({reinterpret_cast<const char*>(data), size}, option_sets[choice]);
  return 0;
}
