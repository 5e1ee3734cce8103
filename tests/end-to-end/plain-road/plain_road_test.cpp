// Every shortcut is a second road to what the plain road gives, so with the shortcuts turned off
// the assembler must leave the same object, listing and messages to the byte. The sources are those
// that the tests quote, as the source fuzzers gather them for their seeds, and the compiler output
// that the benchmark measures, under options that change the code. A small source for each syntax
// takes every shortcut that there is on the one road, and none on the other.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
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
#include "utility-library/format.h"

namespace {

using tests::Command;

const Command option_sets[] = {
    {},
    {"-O2", "-mbranches-within-32B-boundaries"},
    {"-al", "-g"},
    {"-msyntax=intel", "-mnaked-reg"},
    {"-malign-branch-boundary=16", "-malign-branch=jcc+fused+jmp+call+ret+indirect",
     "-malign-branch-prefix-size=4"},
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

// How often a run asked for each shortcut, as it wrote them.
using ShortcutCounts = std::array<uint64_t, kel::shortcut_count>;

// Each shortcut asks where it would be taken: off the plain road every question is a taking, and
// on it a refusal, after which the plain twin runs.
struct RoadCounts {
  ShortcutCounts taken{};
  ShortcutCounts refused{};
};

void add_counts(const std::string& written, bool plain, RoadCounts& counts) {
  std::istringstream lines{written};
  std::string name;
  std::string road;
  uint64_t count = 0;
  size_t read = 0;
  while (lines >> name >> road >> count) {
    const auto named =
        std::find_if(kel::shortcut_names.begin(), kel::shortcut_names.end(),
                     [&](const kel::shortcut_name& shortcut) { return shortcut.name == name; });
    ASSERT_NE(named, kel::shortcut_names.end()) << name;
    ASSERT_EQ(road, plain ? "plain" : "shortcut") << name;
    const auto index = static_cast<size_t>(named - kel::shortcut_names.begin());
    (plain ? counts.refused : counts.taken)[index] += count;
    ++read;
  }
  EXPECT_EQ(read, kel::shortcut_count) << written;
}

// Between them, these take every shortcut: whoever adds one adds what takes it here.
const struct {
  const char* source;
  Command options;
} sources_for_every_shortcut[] = {
    {R"(.file 1 "a.c"
.macro twice value
.long \value, \value
.endm
.text
start:
.loc 1 10 0
movl 4(%esp), %eax
movl $1, %ecx
leal (%eax,%ecx,4), %edx
movl 8(%esp), %eax
NOP
.LONG 7
.loc 1 11 2 prologue_end
.loc 1 12 3 is_stmt 0
.loc 1 1+12
jne start
.rept 2
jmp far
.endr
.ascii "a string long enough to take more than one vector of bytes\n"
.data
a: .long 1, 2, 3
.byte 4
.long b - a
b: .long 1
twice 5
.text
.fill 200, 1, 0x90
far: ret
)",
     {"-al"}},
    {".intel_syntax noprefix\na: mov eax, 4\nmov eax, offset a+4\nmov eax, 4\n", {}},
    // Branches to another object, each padded by the prefixes of the one behind it.
    {"jbe elsewhere\nje elsewhere\njle elsewhere\n", option_sets[std::size(option_sets) - 1]},
};

TEST(Shortcuts, EachIsTakenOffThePlainRoadAndRefusedOnIt) {
  const tests::Scratch scratch;
  RoadCounts counts;
  for (const auto& [source, options] : sources_for_every_shortcut) {
    scratch.write("input.s", source);
    expect_same_roads(scratch, "input.s", options, source);
    for (const bool plain : {false, true}) {
      Command arguments{"input.s", "-o", "output.o"};
      arguments.insert(arguments.end(), options.begin(), options.end());
      tests::RunOptions run;
      run.environment = {std::string{kel::shortcut_counts_variable} + "=counts"};
      if (plain) run.environment.push_back(std::string{kel::plain_road_variable} + "=1");
      tests::run_kel(scratch, arguments, "output.o", run);
      add_counts(scratch.read("counts"), plain, counts);
    }
  }
  for (const auto& [shortcut, name] : kel::shortcut_names) {
    const auto i = static_cast<size_t>(shortcut);
    EXPECT_GT(counts.taken[i], 0U) << name << " was never taken off the plain road";
    EXPECT_GT(counts.refused[i], 0U) << name << " was never refused on the plain road";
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
      // As in the fuzzer of the two roads: the files of /proc tell of the process that reads them.
      if (source.find("proc/") != std::string::npos) continue;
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
    // The files of /proc tell of the process that reads them, as the fuzzer of the two roads
    // knows: such a source has nothing to compare.
    if (sources[n].find("proc/") != std::string::npos) continue;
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

// A random source of the kind that branch padding meets: labels, jumps forward and back over
// fills, alignments with and without a limit, `.org`, gaps that measure between labels, fusing
// compares, calls, returns and indirect branches, frames, data, and a second section. Some are
// wrong, and must be wrong alike on both roads.
std::string random_padded_source(std::mt19937& random) {
  const auto pick = [&](uint32_t below) { return static_cast<uint32_t>(random() % below); };
  const uint32_t labels = 4 + pick(60);
  uint32_t defined = 0;
  const auto label = [](uint32_t n) { return util::format("l%u", n); };
  const auto any_label = [&] { return label(pick(labels)); };
  const auto behind = [&] { return label(pick(defined)); };
  constexpr const char* conditions[] = {"jne", "je",  "jl", "jg",  "jbe", "ja", "js",  "jns",
                                        "jp",  "jnp", "jo", "jno", "jae", "jb", "jle", "jge"};
  constexpr const char* compares[] = {"cmpl %eax, %ebx", "testl %ecx, %edx",       "cmpw $3, %ax",
                                      "incl %esi",       "addl $100000, %ebx",     "andl $15, %edi",
                                      "decl %ecx",       "testl $0x40000, 8(%esp)"};
  constexpr const char* others[] = {"movl $0x12345678, 0x12345678(%eax,%ebx,4)",
                                    "leal 8(%ebp,%ecx,4), %edx",
                                    "movl %gs:0x14, %eax",
                                    "lock incl (%eax)",
                                    "shldl $3, %eax, %ebx",
                                    "pushl %ebp",
                                    "rep movsb",
                                    "imull $1000, %ecx, %edx",
                                    "nop",
                                    "vpaddd %zmm1, %zmm2, %zmm3{%k1}",
                                    "movw $0x1234, %ax"};
  std::string text;
  bool in_frame = false;
  bool in_second = false;
  const uint32_t statements = 10 + pick(150);
  for (uint32_t i = 0; i < statements; ++i) {
    if (defined < labels && pick(4) == 0) text += label(defined++) + ":\n";
    const uint32_t choice = pick(100);
    if (choice < 25) {
      text +=
          util::format("\t%s %s\n", conditions[pick(std::size(conditions))], any_label().c_str());
    } else if (choice < 33) {
      text += util::format("\tjmp %s\n", any_label().c_str());
    } else if (choice < 48) {
      text += util::format("\t%s\n\t%s %s\n", compares[pick(std::size(compares))],
                           conditions[pick(std::size(conditions))], any_label().c_str());
    } else if (choice < 53) {
      constexpr const char* calls[] = {"call ext_fn", "call *%eax", "jmp *tbl(,%eax,4)", "ret",
                                       "jmp *8(%esp)"};
      text += util::format("\t%s\n", calls[pick(std::size(calls))]);
      if (pick(3) == 0 && defined != 0) text += util::format("\tcall %s\n", behind().c_str());
    } else if (choice < 65) {
      text += util::format("\t%s\n", others[pick(std::size(others))]);
    } else if (choice < 73) {
      const uint32_t power = 1 + pick(6);
      if (const uint32_t form = pick(4); form == 0) {
        text += util::format("\t.p2align %u\n", power);
      } else if (form == 1) {
        text += util::format("\t.p2align %u, 0x90\n", power);
      } else if (form == 2) {
        text += util::format("\t.p2align %u, 0x90, %u\n", power, pick(1U << power));
      } else {
        text += util::format("\t.balign %u, 0x90\n", 1U << power);
      }
    } else if (choice < 81) {
      constexpr std::pair<const char*, const char*> gaps[] = {
          {".fill", ", 1, 0x90"}, {".space", ", 0x90"}, {".skip", ", 0x90"},
          {".nops", ", 1"},       {".nops", ", 7"},     {".fill", ", 1, 0"}};
      const auto& [directive, tail] = gaps[pick(std::size(gaps))];
      text += util::format("\t%s %u%s\n", directive, pick(240), tail);
    } else if (choice < 85 && defined != 0) {
      text += util::format("p%u:\t.set x%u, . - %s\n", i, i, behind().c_str());
    } else if (choice < 88 && defined >= 2) {
      text +=
          util::format("\t.space %s - %s, 0x90\n", label(defined - 1).c_str(), behind().c_str());
    } else if (choice < 90 && defined != 0) {
      text += util::format("\t.org %s + %u, 0x90\n", behind().c_str(), 200 + pick(600));
    } else if (choice < 93) {
      text += in_frame ? "\t.cfi_endproc\n" : util::format("fr%u:\t.cfi_startproc\n", i);
      in_frame = !in_frame;
    } else if (choice < 96) {
      constexpr const char* data[] = {".long %s", ".long %s - .", ".byte 1, 2", ".word 7"};
      const uint32_t form = pick(std::size(data));
      if (form == 0) {
        text += util::format("\t.long %s\n", any_label().c_str());
      } else if (form == 1) {
        text += util::format("\t.long %s - .\n", any_label().c_str());
      } else {
        text += util::format("\t%s\n", data[form]);
      }
    } else {
      text += in_second ? "\t.text\n" : "\t.section .text$b,\"xr\"\n";
      in_second = !in_second;
    }
  }
  if (in_frame) text += "\t.cfi_endproc\n";
  while (defined < labels) text += label(defined++) + ":\n";
  return text;
}

// The option sets under which padding moves code, and none.
const Command padding_sets[] = {
    {},
    {"-mbranches-within-32B-boundaries"},
    option_sets[std::size(option_sets) - 1],
    {"-malign-branch-boundary=4096"},
};

class RandomSources : public testing::TestWithParam<size_t> {};

// KEL_RANDOM_SOURCES asks for more of them, and KEL_RANDOM_SEED for another seed; the seed is
// printed, so that a source that parts the roads can be made again.
TEST_P(RandomSources, AreAssembledAlikeOnBothRoads) {
  const char* count_text = std::getenv("KEL_RANDOM_SOURCES");
  const char* seed_text = std::getenv("KEL_RANDOM_SEED");
  const uint32_t count = count_text != nullptr ? std::strtoul(count_text, nullptr, 10) : 200;
  const uint32_t seed = seed_text != nullptr ? std::strtoul(seed_text, nullptr, 10) : 20261229;
  std::printf("seed %u, %u sources\n", seed, count);
  std::mt19937 random{seed};
  Command options = padding_sets[GetParam()];
  options.push_back("-Z");
  const tests::Scratch scratch;
  for (uint32_t n = 0; n < count && !HasFailure(); ++n) {
    const std::string source = random_padded_source(random);
    scratch.write("input.s", source);
    expect_same_roads(scratch, "input.s", options,
                      util::format("source %u of seed %u:\n", n, seed) + source);
  }
}

INSTANTIATE_TEST_SUITE_P(EachPaddingSet, RandomSources,
                         testing::Range(size_t{0}, std::size(padding_sets)));

// Where an alignment's fixed part holds places for padding, a stretch that is a multiple of the
// padding's boundary but not of the alignment's must still reach the alignment. Each of these
// parted the roads once, under the finest boundary with every kind of branch.
TEST(PaddedSources, AreAssembledAlikeOnBothRoads) {
  const tests::Scratch scratch;
  for (const char* name : {"two-roads-long-jcc.s", "two-roads-object.s", "two-roads-messages.s"}) {
    scratch.write("input.s", tests::read_file(tests::source_path(
                                 std::string{"tests/end-to-end/plain-road/padding/"} + name)));
    Command options = option_sets[std::size(option_sets) - 1];
    options.push_back("-Z");
    expect_same_roads(scratch, "input.s", options, name);
  }
}

// Each of these parted the roads once. A lone quote leaves the rest of the file to the scrubber as
// the inside of a string, where it keeps the tabs, and the parser steps over a space but not a tab:
// so must the shortcuts for numbers. A statement that fails before its operand is read refers to
// no symbol, so the search of the statement cache must not count as a reference, which ends a
// symbol's state as a mere target of ".weakref"; a statement replayed from the cache must. Under
// "--mri" a name may hold '?', which no operand may.
TEST(OddSources, AreAssembledAlikeOnBothRoads) {
  const struct {
    const char* source;
    Command options;
  } cases[] = {
      {"\"\n\t.def\t_f;\n\t.scl\t\t18368\n\t.endef\n", {}},
      {"\"\n.file 1 \"a.c\"\n\t.loc\t\t1 2\n\tnop\n\t.loc\t\t1\n\tnop\n", {"-g"}},
      {"\t.weakref r, s\n\tmovl (s, %eax\n", {}},
      {"\t.weakref r, s\n\tmovl t, %eax\n\tmovl s, %eax\n", {}},
      {"\tmov\teax, dword ptr [e?si + 172]\n\tmov\teax, a?b\n",
       {"-msyntax=intel", "-mnaked-reg", "--mri"}},
  };
  const tests::Scratch scratch;
  for (const auto& [source, options] : cases) {
    scratch.write("input.s", source);
    Command with_errors = options;
    with_errors.push_back("-Z");
    expect_same_roads(scratch, "input.s", with_errors, source);
  }
}

}  // namespace
