// Walks the opcode space with a decoder, has each instruction spelled by a disassembler, assembles
// that, and asks the decoder whether the bytes still mean the same.
//
// llvm-objdump spells as compilers do, so its line comes first. Where it has none, or one that
// loses something of the instruction, the decoder's own text must do instead.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include "tests/end-to-end/instruction-set/decoding.h"
#include "tests/end-to-end/instruction-set/opcode_space.h"

namespace tests {
namespace {

// Lines of llvm-objdump that do not say what the bytes say.
const std::regex misspelled{
    "repne (j|call)"              // for bnd
    "|invlpgb\\}"                 // a stray brace
    "|(push|pop)al$"              // the AT&T suffix in Intel syntax
    "|(call|jmp) \\["             // a far pointer without its size
    "|bound .* ptr"               // the size of one bound, not of the pair
    "|(rstorssp|clrssbsy) dword"  // the token has 64 bits
    "|mov[sz]ww "                 // from a word to a word, which is movsx or movzx
    "|xbegin"                     // read with 32 bits in 16-bit code too
    "|vmread.* jb"                // extrq in 16-bit code
    "|vpcmpeq[bwdq] "             // for vpcmp with predicate 0, but an opcode of its own
    "|vgf2p8affine.*1to"          // taken for a broadcast of bytes
    "|v(gather|scatter)pf"};      // a wrong scale, and the mask as an operand

// Instructions that no source line is meant to give, as "bytes: the decoder's text".
const std::regex out_of_reach{
    ": (salc|int1|fstpnce)"         // undocumented
    "|0f (0d|1[89cde]) .*: nop"     // opcodes that are reserved for hints
    "|: bswap ..$"                  // undefined for 16 bits
    "|: mov[sz]x .x, word"          // no extension at all
    "|^66 e[0-3] "                  // an operand-size prefix, which the assembler skips on a loop
    "|^66 ff .*: (call|jmp) dword"  // near, in 16-bit code, where Intel syntax means far by it
    "|^(67 )?0f ff .*: ud0 e"       // in 16-bit code, where the decoder ignores the operand size
    "|: invlpgb"};                  // the decoder's own order of operands; an alias test has it

bool has_size_prefix(const std::string& bytes) {
  return bytes.starts_with('\x66') || bytes.starts_with('\x67');
}

// The decoder's text, in the assembler's words.
std::string respelled(std::string text) {
  static const std::pair<std::regex, const char*> changes[] = {
      {std::regex{"st([0-7])"}, "st($1)"},
      {std::regex{"i\\*1|i,1"}, "i"},
      {std::regex{"(8087|287)_nop"}, ""},
      {std::regex{"^f(eni|disi|setpm)"}, "fn$1"},
      {std::regex{"^((bnd )?(j\\w+|xbegin)) 0x"}, "$1 .+0x"},
      {std::regex{"far (.word)"}, "$1"}};
  for (const auto& [from, to] : changes) text = std::regex_replace(text, from, to);
  return text;
}

constexpr size_t spelling_count = 4;  // tried where the first line fails

struct Sweep {
  const char* name;
  Space space;
  Mode mode;
  size_t fewest_forms;
};

void PrintTo(const Sweep& sweep, std::ostream* out) { *out << sweep.name; }

class DecoderSweep : public testing::TestWithParam<Sweep> {
 protected:
  // What is wrong with each line as the source of its encoding; empty where nothing is.
  Lines faults_of(Lines lines, const std::vector<std::string>& encodings, Syntax syntax) const {
    // VEX would be chosen for a line that shows nothing of AVX-512.
    for (std::string& line : lines) {
      const bool shows_evex =
          line.find('{') != std::string::npos || line.find("zmm") != std::string::npos;
      if (GetParam().space >= Space::evex_0f && !line.empty() && !shows_evex)
        line.insert(0, "{evex} ");
    }
    const std::vector<Outcome> outcomes = assemble_each(lines, mode_, syntax);
    Lines faults;
    for (size_t i = 0; i < lines.size(); ++i) faults.push_back(fault_of(outcomes[i], encodings[i]));
    return faults;
  }

  std::string fault_of(const Outcome& outcome, const std::string& original) const {
    if (!outcome.message.empty()) return outcome.message;
    const std::optional<Decoded> ours = decode(outcome.bytes, mode_);
    if (!ours || ours->length != outcome.bytes.size()) return "is not one instruction";
    const std::string expected = decode(original, mode_)->meaning;
    if (ours->meaning != expected) return "means " + ours->meaning + " and not " + expected;
    return outcome.bytes.size() > original.size() ? "is longer than it need be" : "";
  }

  // The line with a prefix that llvm-objdump may have dropped, then the decoder's spellings.
  Lines other_spellings(const std::string& line, const std::string& bytes, Syntax syntax) const {
    const Decoded decoded = *decode(bytes, mode_);
    const std::string prefix = std::string{bytes.starts_with('\x67') ? "addr" : "data"} +
                               (mode_ == Mode::code16 ? "32 " : "16 ");
    const std::string text = respelled(syntax == Syntax::att ? decoded.att_text : decoded.text);
    // In AT&T syntax the decoder puts the size of any memory operand behind the mnemonic.
    const std::string unsized = std::regex_replace(text, std::regex{"^(\\w+)[bwlqxyz] "}, "$1 ");
    const std::string branch = line.substr(line.starts_with("repne ") ? line.find(' ') : 0);
    return {has_size_prefix(bytes) && !line.empty() ? prefix + line : "",
            text.starts_with("bnd ") ? "bnd " + branch : "", text, unsized};
  }

  const Mode mode_ = GetParam().mode;
};

TEST_P(DecoderSweep, EveryFormAssemblesToWhatItMeans) {
  const std::vector<std::string> encodings = encodings_in(GetParam().space, mode_);
  EXPECT_GE(encodings.size(), GetParam().fewest_forms);
  for (const Syntax syntax : {Syntax::att, Syntax::intel}) {
    const Lines lines = spell(encodings, mode_, syntax);
    const Lines faults = faults_of(lines, encodings, syntax);

    // A line that is right for one encoding has merely lost what sets another apart from it.
    std::set<std::string> blameless{""};
    Lines retries;
    std::vector<std::string> retried_encodings;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (faults[i].empty()) {
        blameless.insert(lines[i]);
        continue;
      }
      for (const std::string& spelling : other_spellings(lines[i], encodings[i], syntax)) {
        retries.push_back(spelling);
        retried_encodings.push_back(encodings[i]);
      }
    }

    const Lines later_faults = faults_of(retries, retried_encodings, syntax);
    auto tried = later_faults.begin();
    for (size_t i = 0; i < lines.size(); ++i) {
      if (faults[i].empty()) continue;
      const Lines own{tried, tried + spelling_count};
      tried += spelling_count;
      const std::string text = to_hex(encodings[i]) + ": " + decode(encodings[i], mode_)->text;
      const bool reached = std::count(own.begin(), own.end(), "") > 0;
      const bool unreachable = !reached && std::regex_search(text, out_of_reach);
      EXPECT_TRUE(reached || unreachable) << text << ": " << own.back();
      EXPECT_TRUE(unreachable || own.front().empty() || blameless.contains(lines[i]) ||
                  std::regex_search(lines[i], misspelled))
          << text << ": " << lines[i] << ": " << faults[i];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Spaces, DecoderSweep,
                         testing::Values(Sweep{"legacy", Space::legacy, Mode::code32, 3900},
                                         Sweep{"legacy_16", Space::legacy, Mode::code16, 3900},
                                         Sweep{"vex", Space::vex, Mode::code32, 1900},
                                         Sweep{"vex_16", Space::vex, Mode::code16, 1900},
                                         Sweep{"xop", Space::xop, Mode::code32, 300},
                                         Sweep{"evex_0f", Space::evex_0f, Mode::code32, 5800},
                                         Sweep{"evex_0f_16", Space::evex_0f, Mode::code16, 5800},
                                         Sweep{"evex_0f38", Space::evex_0f38, Mode::code32, 5500},
                                         Sweep{"evex_0f3a", Space::evex_0f3a, Mode::code32, 2100}),
                         [](const auto& sweep) { return std::string{sweep.param.name}; });

}  // namespace
}  // namespace tests
