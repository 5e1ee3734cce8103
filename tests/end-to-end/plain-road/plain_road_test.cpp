// Every shortcut is a second road to what the plain road gives, so with the shortcuts turned off
// the assembler must leave the same object, listing and messages to the byte. The sources are those
// that the tests quote, as the source fuzzers gather them for their seeds, and the compiler output
// that the benchmark measures, under options that change the code.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "assembler/shortcuts.h"
#include "tests/support/assemble.h"
#include "tests/support/compile.h"
#include "tests/support/hex.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace {

using tests::Command;

const Command option_sets[] = {
    {},
    {"-O2", "-mbranches-within-32B-boundaries"},
    {"-al", "-g"},
    {"-msyntax=intel", "-mnaked-reg"},
};

// Of the quoted sources, each option set takes every `sample_stride`th, each set from another
// start, so that the sets together see one in sixteen. The fuzzer of the two roads starts from all
// of them.
constexpr size_t sample_stride = 64;

// What a run leaves that the roads must agree on.
struct Outcome {
  int status = 0;
  std::string listing;
  std::string messages;
  bool has_object = false;
  std::string object;
};

Outcome assemble_by_road(const tests::Scratch& scratch, const std::string& source,
                         const Command& options, bool plain) {
  Command arguments{source, "-o", "output.o"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  tests::RunOptions run;
  if (plain) run.environment = {std::string{kel::plain_road_variable} + "=1"};
  const tests::Assembly assembly = tests::run_kel(scratch, arguments, "output.o", run);
  return {assembly.status, assembly.out, assembly.err, assembly.has_object, assembly.file};
}

// Where two texts part: the line of each in which they do, or for bytes a few of each from there.
std::string parting(std::string_view with_shortcuts, std::string_view plain, bool is_text) {
  const auto at = static_cast<size_t>(
      std::mismatch(with_shortcuts.begin(), with_shortcuts.end(), plain.begin(), plain.end())
          .first -
      with_shortcuts.begin());
  constexpr size_t shown_bytes = 16;
  size_t from = at;
  if (is_text) from = at == 0 ? 0 : with_shortcuts.rfind('\n', at - 1) + 1;
  const auto part = [&](std::string_view text) {
    const std::string_view rest = text.substr(std::min(from, text.size()));
    return is_text ? std::string{rest.substr(0, rest.find('\n'))}
                   : tests::to_hex(rest.substr(0, shown_bytes));
  };
  return "from byte " + std::to_string(at) + "\nwith shortcuts: " + part(with_shortcuts) +
         "\nplain road:     " + part(plain);
}

// Fails the test, naming the source, where the roads part.
void expect_same_roads(const tests::Scratch& scratch, const std::string& source,
                       const Command& options, const std::string& shown) {
  const Outcome shortcuts = assemble_by_road(scratch, source, options, false);
  const Outcome plain = assemble_by_road(scratch, source, options, true);
  EXPECT_EQ(shortcuts.status, plain.status) << shown;
  EXPECT_EQ(shortcuts.has_object, plain.has_object) << shown;
  const struct {
    const char* name;
    const std::string& with_shortcuts;
    const std::string& plain;
  } parts[] = {{"messages", shortcuts.messages, plain.messages},
               {"listing", shortcuts.listing, plain.listing},
               {"object", shortcuts.object, plain.object}};
  for (const auto& part : parts) {
    if (part.with_shortcuts == part.plain) continue;
    ADD_FAILURE() << "The roads part in the " << part.name << " of " << shown << ", "
                  << parting(part.with_shortcuts, part.plain, part.name != parts[2].name);
  }
}

// The sources quoted by the tests, each once, in the order in which the fuzzers' seeds have them.
const std::vector<std::string>& quoted_sources() {
  static const std::vector<std::string> sources = [] {
    const tests::Scratch scratch;
    scratch.run_tool({"mkdir", "seeds"});
    scratch.run_tool(
        {"perl", tests::source_path("fuzz/assembler/harvest"), tests::source_path("")});
    const std::vector<std::string> seeds =
        tests::split_lines(scratch.run_tool({"find", "seeds", "-type", "f"}));
    std::vector<std::pair<int, std::string>> numbered;
    for (const std::string& seed : seeds) {
      const std::string text = scratch.read(seed);
      // The first line holds the fuzzer's options.
      numbered.emplace_back(std::stoi(seed.substr(seed.find('/') + 1)),
                            text.substr(std::min(text.size(), text.find('\n') + 1)));
    }
    std::sort(numbered.begin(), numbered.end());
    std::vector<std::string> found;
    std::unordered_set<std::string> seen;
    for (auto& [number, source] : numbered) {
      if (seen.insert(source).second) found.push_back(std::move(source));
    }
    return found;
  }();
  return sources;
}

class QuotedSources : public testing::TestWithParam<size_t> {};

// "-Z" keeps the object of a source with errors, so that it is compared too.
TEST_P(QuotedSources, AreAssembledAlikeOnBothRoads) {
  const std::vector<std::string>& sources = quoted_sources();
  ASSERT_GT(sources.size(), 1000U);
  const size_t set = GetParam();
  Command options = option_sets[set];
  options.push_back("-Z");
  const tests::Scratch scratch;
  // As in the fuzzers, a source may include itself and a small file.
  scratch.write("extra.s", "extra: nop\n.macro extra_macro a\n.long \\a\n.endm\n");
  for (size_t n = set * sample_stride / std::size(option_sets); n < sources.size();
       n += sample_stride) {
    scratch.write("input.s", sources[n]);
    expect_same_roads(scratch, "input.s", options, sources[n]);
  }
}

INSTANTIATE_TEST_SUITE_P(EachOptionSet, QuotedSources,
                         testing::Range(size_t{0}, std::size(option_sets)));

// The compiler output of the benchmark, each under every option set.
class BenchmarkSources : public testing::TestWithParam<Command> {};

TEST_P(BenchmarkSources, AreAssembledAlikeOnBothRoads) {
  const Command& flags = GetParam();
  const tests::Scratch scratch;
  const std::string program = tests::read_file(tests::source_path("bench/stb.c"));
  scratch.write("benchmark.s", tests::compile_to_assembly(program, flags));
  for (const Command& options : option_sets) {
    expect_same_roads(scratch, "benchmark.s", options,
                      "the benchmark compiled with " + flags.back());
  }
}

INSTANTIATE_TEST_SUITE_P(EachCompilation, BenchmarkSources,
                         testing::Values(Command{"-O2"}, Command{"-O2", "-masm=intel"},
                                         Command{"-O2", "-g"},
                                         Command{"-O3", "-march=skylake-avx512"}));

}  // namespace
