// With -msse2avx every SSE instruction that AVX has becomes that instruction, and nothing else
// changes.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/end-to-end/instruction-set/decoding.h"
#include "tests/end-to-end/instruction-set/opcode_space.h"

namespace tests {
namespace {

// Assembles one list of legacy instructions twice, plain and with -msse2avx, and compares the
// results line by line. The decoded plain bytes decide what to expect: has_successor says whether
// a line must change, and is_twin whether the changed text is the right one. The mnemonic list has
// to be sorted, because it is searched by halving.
bool has_successor(const Decoded& legacy) {
  const Lines& mnemonics = promised_mnemonics();
  const bool uses_sse = legacy.text.find("xmm") != std::string::npos ||
                        legacy.mnemonic.ends_with("mxcsr") || legacy.mnemonic.ends_with("2si");
  return uses_sse && std::binary_search(mnemonics.begin(), mnemonics.end(), "v" + legacy.mnemonic);
}

// The destination is repeated where the AVX instruction has a source more, and a blend names %xmm0.
bool is_twin(const Decoded& twin, const Decoded& legacy) {
  // The text "addps xmm1, xmm2" is cut at its comma and continued from the end of the mnemonic,
  // which gives "addps xmm1, xmm1, xmm2".
  const size_t destination = legacy.mnemonic.size();
  const size_t rest = std::min(legacy.text.find(','), legacy.text.size());
  const std::string repeated = legacy.text.substr(0, rest) + "," + legacy.text.substr(destination);
  return twin.text == "v" + legacy.text || twin.text == "v" + repeated ||
         (twin.text == "v" + repeated + ", xmm0" &&
          legacy.mnemonic.find("blendv") != std::string::npos);
}

TEST(Twins, ReplaceEverySseInstructionThatAvxHas) {
  const std::vector<std::string> encodings = encodings_in(Space::legacy, Mode::code32);
  for (const Syntax syntax : {Syntax::att, Syntax::intel}) {
    Lines lines = spell(encodings, Mode::code32, syntax);
    lines.push_back(syntax == Syntax::att ? "blendvpd (%ebx),%xmm1" : "pblendvb xmm1,xmm2");
    lines.push_back(syntax == Syntax::att ? "pclmulhqlqdq (%ebx),%xmm1" : "pclmullqhqdq xmm1,xmm2");
    const std::vector<Outcome> plain = assemble_each(lines, Mode::code32, syntax);
    const std::vector<Outcome> twins = assemble_each(lines, Mode::code32, syntax, {"-msse2avx"});
    size_t replaced = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::optional<Decoded> legacy = decode(plain[i].bytes);
      if (!legacy || !has_successor(*legacy)) {
        EXPECT_EQ(to_hex(twins[i].bytes), to_hex(plain[i].bytes)) << lines[i];
        continue;
      }
      // Bytes that do not decode leave an empty text, which matches no twin and fails below. The
      // length check catches bytes left over after the first instruction.
      const Decoded twin = decode(twins[i].bytes).value_or(Decoded{});
      EXPECT_TRUE(is_twin(twin, *legacy) && twin.length == twins[i].bytes.size())
          << lines[i] << " became " << twin.text << twins[i].message;
      ++replaced;
    }
    // Without a floor the loop would also pass if no line were recognised as replaceable.
    EXPECT_GE(replaced, 580);
  }
}

}  // namespace
}  // namespace tests
