// Options and pseudo-prefixes choose between encodings, and must never change what an instruction
// does. This holds the tables' claims of an ignored W or length, or of a direction bit, against the
// decoder.

#include <gtest/gtest.h>

#include "tests/end-to-end/instruction-set/decoding.h"
#include "tests/end-to-end/instruction-set/opcode_space.h"

namespace tests {
namespace {

struct Choice {
  std::string prefix;
  Command options;
  size_t fewest_changes;
};

TEST(EncodingChoices, KeepTheMeaningOfEveryForm) {
  Lines lines;
  for (const Space space : {Space::legacy, Space::vex, Space::xop, Space::evex_0f, Space::evex_0f38,
                            Space::evex_0f3a}) {
    for (const std::string& line :
         spell(encodings_in(space, Mode::code32), Mode::code32, Syntax::att)) {
      // The x87 operands have no second order to choose.
      if (line.find("%st") == std::string::npos) lines.push_back(line);
    }
  }
  const std::vector<Outcome> plain = assemble_each(lines);

  const Choice choices[] = {
      {"", {"-mvexwig=1", "-mevexwig=1"}, 2900},
      {"", {"-mavxscalar=256", "-mevexlig=512", "-mevexrcig=rz"}, 1400},
      {"{load} ", {}, 100},
      {"{store} ", {}, 260},
      {"{evex} ", {"-mevexwig=1", "-mevexlig=256"}, 3300},
  };
  for (const Choice& choice : choices) {
    Lines chosen;
    for (size_t i = 0; i < lines.size(); ++i) {
      chosen.push_back(plain[i].bytes.empty() ? "" : choice.prefix + lines[i]);
    }
    const std::vector<Outcome> outcomes =
        assemble_each(chosen, Mode::code32, Syntax::att, choice.options);
    size_t changes = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      const bool lacks_evex = outcomes[i].bytes.empty() && choice.prefix == "{evex} ";
      if (lacks_evex || outcomes[i].bytes == plain[i].bytes) continue;
      ++changes;
      const Decoded expected = decode(plain[i].bytes).value();
      const Decoded ours = decode(outcomes[i].bytes).value_or(Decoded{});
      EXPECT_TRUE(ours.meaning == expected.meaning)
          << chosen[i] << testing::PrintToString(choice.options) << " became " << ours.text
          << outcomes[i].message;
    }
    EXPECT_GE(changes, choice.fewest_changes) << choice.prefix;
  }
}

}  // namespace
}  // namespace tests
