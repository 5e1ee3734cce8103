// Relaxation against its model on random sections: after each pass every frag must have the
// address and state that the model's pass gives it, each sweep must end as the model's does, with
// the same messages. And the work must grow with what changes, not with passes times frags.

#include "assembler/writer/relaxation.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "assembler/config/x86/branches/branch_frags.h"
#include "assembler/config/x86/target_state.h"
#include "assembler/debug/line_steps.h"
#include "assembler/directives/statement_reader.h"
#include "assembler/fragments/insertion.h"
#include "assembler/fragments/subsection.h"
#include "assembler/symbols/symbol_table.h"
#include "assembler/target_hooks.h"
#include "tests/assembler/started_assembler.h"
#include "tests/assembler/writer/relaxation_model.h"
#include "tests/support/scratch.h"
#include "utility-library/format.h"
#include "utility-library/linked_range.h"
#include "utility-library/scoped_value.h"

namespace kel {
namespace {

using qiv::qiv_section;

constexpr uint32_t max_sweeps = 1000;

class Relaxation : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    start_assembler_for_tests();
    md_begin();
  }

  // Reads the source into a section of its own, and closes and joins its frags as the writer does.
  // A frame section's name begins with that of `.eh_frame`. A line "@advance A B N" of the source
  // is a step of a line program there, by N lines, from label A to label B, which must be behind
  // it: no directive makes one that reads the section that holds it.
  qiv_section& read_section(const std::string& source, bool is_frame_section = false) {
    const std::string name =
        util::format("%s.r%u", is_frame_section ? ".eh_frame" : "", sections_++);
    std::string piece;
    size_t piece_number = 0;
    const auto read_piece = [&] {
      // The frags keep the name for their messages.
      const std::string& path = paths_.emplace_back(
          scratch_.write(util::format("%s.%zu.s", name.c_str(), piece_number++),
                         ".section " + name + ",\"xr\"\n" + std::exchange(piece, {})));
      read_source_file(path.c_str());
    };
    for (size_t start = 0; start < source.size();) {
      const size_t end = std::min(source.find('\n', start), source.size());
      const std::string_view line{source.data() + start, end - start};
      start = end + 1;
      if (!line.starts_with(advance_marker)) {
        piece.append(line).append("\n");
        continue;
      }
      read_piece();
      emit_advance(line.substr(advance_marker.size()));
    }
    read_piece();
    qiv_section& section = *current_section;
    frag_close_as_fill(*current_frag);
    frag_new();
    frag_close_as_fill(*current_frag);
    for (frag& fragment : util::linked(section_first_frag(&section))) {
      fragment.previous_address = 0;
    }
    return section;
  }

 private:
  static constexpr std::string_view advance_marker = "@advance ";

  static code_position position_of(const std::string& label) {
    symbol& sym = *symbol_find_exact_name(label);
    return {symbol_frag(sym), *symbol_add_number_ptr(sym)};
  }

  static void emit_advance(std::string_view operands) {
    std::istringstream fields{std::string{operands}};
    std::string from;
    std::string to;
    kel_signed lines = 0;
    fields >> from >> to >> lines;
    emit_line_step_between({.line_delta = lines}, position_of(from), position_of(to),
                           current_section);
  }

  tests::Scratch scratch_;
  std::deque<std::string> paths_;
  static inline uint32_t sections_ = 0;  // a name once used stays taken for the whole run
};

// What relaxation may change in a frag, and the chain, which a bounce may lengthen.
struct frag_state {
  frag* fragment;
  frag* next;
  symbol* sym;
  kel_value address, previous_address, fixed_size, offset;
  uint32_t subtype, region;
  uint16_t inserted;
  frag_kind kind;
  bool relax_marker;
  std::vector<insertion> places;  // which relaxation changes too
};

bool is_padding(const frag& f) { return f.insertion_count != 0; }

std::vector<frag_state> states(const qiv_section& section) {
  std::vector<frag_state> result;
  for (frag& f : util::linked(section_first_frag(&section))) {
    const std::span<const insertion> places = frag_insertions(f);
    result.push_back({&f,
                      f.next,
                      f.sym,
                      f.address,
                      f.previous_address,
                      f.fixed_size,
                      f.offset,
                      f.subtype,
                      f.region,
                      f.inserted,
                      f.kind,
                      f.relax_marker,
                      {places.begin(), places.end()}});
  }
  return result;
}

void restore(const std::vector<frag_state>& saved) {
  for (const frag_state& s : saved) {
    frag& f = *s.fragment;
    f.next = s.next;
    f.sym = s.sym;
    f.address = s.address;
    f.previous_address = s.previous_address;
    f.fixed_size = s.fixed_size;
    f.offset = s.offset;
    f.subtype = s.subtype;
    f.region = s.region;
    f.inserted = s.inserted;
    f.kind = s.kind;
    f.relax_marker = s.relax_marker;
    std::copy(s.places.begin(), s.places.end(), frag_insertions(f).begin());
  }
}

// What a pass leaves that the rest of assembly can see. The markers are the relaxer's own.
struct layout_entry {
  kel_value address, offset;
  uint32_t subtype;
  frag_kind kind;
  bool operator==(const layout_entry&) const = default;
};
using layout = std::vector<layout_entry>;

std::vector<layout> passes_seen;

void record_pass(const qiv_section& section) {
  layout& seen = passes_seen.emplace_back();
  for (const frag& f : util::linked(section_first_frag(&section))) {
    seen.push_back({f.address, f.offset, f.subtype, f.kind});
  }
}

struct outcome {
  std::vector<layout> passes;
  std::vector<bool> sweeps;  // whether each asked for another
  std::string messages;
  layout final_layout;
  std::vector<kel_value> previous_addresses;
};

template <typename Relax>
outcome relax_all(qiv_section& section, const Relax& relax) {
  const util::ScopedValue observer{relaxation_pass_observer, &record_pass};
  passes_seen.clear();
  outcome result;
  testing::internal::CaptureStderr();
  for (uint32_t sweep = 0; sweep <= max_sweeps; ++sweep) {
    result.sweeps.push_back(relax(section, sweep));
    if (!result.sweeps.back()) break;
  }
  // Only the first message of a run has a heading, and the file name is not what is compared.
  const std::string messages = testing::internal::GetCapturedStderr();
  result.messages = std::regex_replace(messages, std::regex{".*Assembler messages:\n"}, "");
  result.messages = std::regex_replace(result.messages, std::regex{"(^|\n)[^:\n]*:"}, "$1");
  // Reported once for each frag in a whole run, so only by the first of the two relaxers.
  result.messages = std::regex_replace(result.messages,
                                       std::regex{"[0-9]*: Error: alignment padding[^\n]*\n"}, "");
  result.passes = std::move(passes_seen);
  for (const frag& f : util::linked(section_first_frag(&section))) {
    result.final_layout.push_back({f.address, f.offset, f.subtype, f.kind});
    result.previous_addresses.push_back(f.previous_address);
  }
  return result;
}

// What a random section may hold beyond branches, fills, alignments and `.org` to a number.
struct section_traits {
  bool with_symbols;     // `.space`, `.org` and LEB128 numbers that measure between labels
  bool with_padding;     // compares and instructions that branch alignment pads, or prefixes
  bool with_advances;    // call-frame advances between labels, in a frame section
  bool with_line_steps;  // steps of a line program between labels
  bool with_distances;  // LEB128 numbers that measure themselves, and the labels of another section
};

// The start of a frame section: a CIE of code alignment 1, and the head of an FDE that ends with
// the section, so that every `.byte 4` and `.long` difference after it is an advance to shrink.
std::string frame_section_start(uint32_t id) {
  return util::format(
      ".long 12\n.long 0\n.byte 1\n.byte 0\n.byte 1\n.byte 0x7c\n.byte 8\n.byte 0,0,0\n"
      ".long r%u_end-r%u_start\nr%u_start:\n.long 0\n.long 0\n.long 0\n",
      id, id, id);
}

// A random section of branches over fills, alignments with and without a limit, `.org` to a
// number, and whatever `traits` add.
std::string random_source(std::mt19937& random, uint32_t id, section_traits traits) {
  const auto pick = [&](uint32_t below) { return static_cast<uint32_t>(random() % below); };
  const uint32_t labels = 2 + pick(40);
  const auto label = [&](uint32_t k) { return util::format("r%u_%u", id, k); };
  std::string text = traits.with_advances ? frame_section_start(id) : "";
  uint32_t defined = 0;
  uint32_t estimate = 0;  // of the address, with every branch short
  const uint32_t statements = 10 + pick(200);
  for (uint32_t i = 0; i < statements; ++i) {
    if (defined < labels && pick(3) == 0) text += label(defined++) + ":\n";
    const uint32_t choice = pick(traits.with_symbols ? 100 : 88);
    if (traits.with_padding && pick(4) == 0) {
      constexpr const char* instructions[] = {"cmpl $1,%eax", "testl %eax,%eax", "incl %ecx",
                                              "addl $100000,%ebx", "movl 8(%esp),%eax"};
      text += util::format("%s\n", instructions[pick(5)]);
      estimate += 4;
    }
    if (traits.with_advances && defined != 0 && pick(6) == 0) {
      // Between labels behind it, as a frame's advances are.
      text += util::format(".byte 4\n.long %s-%s\n", label(pick(defined)), label(pick(defined)));
    }
    if (traits.with_line_steps && defined != 0 && pick(5) == 0) {
      // Forward, and by lines that the special opcodes reach or not.
      const uint32_t from = pick(defined);
      text += util::format("@advance %s %s %d\n", label(from), label(from + pick(defined - from)),
                           static_cast<int>(pick(24)) - 8);
    }
    if (choice < 40) {
      constexpr const char* jumps[] = {"jmp", "jne", "je", "jl"};
      text += util::format("%s %s\n", jumps[pick(4)], label(pick(labels)));
      estimate += 2;
    } else if (choice < 60) {
      const uint32_t size = pick(150);
      text += util::format(".fill %u,1,0x90\n", size);
      estimate += size;
    } else if (choice < 72) {
      const uint32_t power = 1 + pick(5);
      if (const uint32_t form = pick(8); form < 4) {
        text += util::format(".p2align %u\n", power);
      } else if (form == 4) {
        // A pattern of two bytes, which an odd address cannot repeat evenly.
        text += util::format(".p2alignw %u,0x1234\n", power);
      } else {
        text += util::format(".p2align %u,0x90,%u\n", power, pick(1U << power));
      }
      estimate += (1U << power) / 2;
    } else if (choice < 78) {
      estimate += pick(24);
      if (pick(4) == 0) estimate -= std::min(estimate, pick(8));
      text += util::format(".org %u\n", estimate);
    } else if (choice < 88) {
      text += "nop\n";
      estimate += 1;
    } else if (choice < 91 && defined != 0) {
      // Between labels behind it: one that measured itself could grow for ever.
      text += util::format(".space %s-%s\n", label(pick(defined)), label(pick(defined)));
    } else if (choice < 94 && defined != 0) {
      estimate += 8 + pick(40);
      text += util::format(".org %s+%u\n", label(pick(defined)), estimate);
    } else if (choice >= 94) {
      const char* form = pick(2) == 0 ? ".uleb128" : ".sleb128";
      text += util::format("%s %s-%s\n", form, label(pick(labels)), label(pick(labels)));
    }
    if (traits.with_distances && pick(4) == 0) {
      // Near the sizes where one more byte of the number makes it need another.
      const uint32_t size = pick(8) != 0 ? 120 + pick(12) : 16370 + pick(20);
      text += util::format("r%u_s%u: .fill %u,1,0x90\n.uleb128 r%u_e%u-r%u_s%u\nr%u_e%u:\n", id, i,
                           size, id, i, id, i, id, i);
      estimate += size + 2;
    }
    if (traits.with_distances && id != 0 && pick(8) == 0) {
      // Each section read before this one stays where it is.
      text += util::format(".uleb128 r%u_0-r%u_1\n", id - 1, id - 1);
    }
  }
  while (defined < labels) text += label(defined++) + ":\n";
  if (traits.with_advances) text += util::format("r%u_end:\n", id);
  return text;
}

// How many frags of each kind the cases made, to be sure that they reach every kind.
struct kinds_seen {
  uint32_t padding = 0, symbolic_gaps = 0, numbers = 0, advances = 0, line_steps = 0;

  void count(const qiv_section& section) {
    for (const frag& f : util::linked(section_first_frag(&section))) {
      padding += is_padding(f) ? 1 : 0;
      symbolic_gaps += (f.kind == frag_kind::org || f.kind == frag_kind::space) && f.sym != nullptr;
      numbers += f.kind == frag_kind::leb128 ? 1 : 0;
      advances += f.kind == frag_kind::cfa_advance ? 1 : 0;
      line_steps += f.kind == frag_kind::line_advance ? 1 : 0;
    }
  }
};

// Relaxes the section with the model and then, from the same start, with the relaxer, and
// compares them. Returns the model's outcome.
outcome expect_same_as_model(qiv_section& section, const std::string& source) {
  const std::vector<frag_state> start = states(section);
  const outcome expected = relax_all(section, model_relax_section);
  restore(start);
  const outcome actual = relax_all(section, relax_section);

  EXPECT_EQ(actual.passes.size(), expected.passes.size()) << source;
  for (size_t pass = 0; pass < std::min(expected.passes.size(), actual.passes.size()); ++pass) {
    EXPECT_EQ(actual.passes[pass], expected.passes[pass]) << "pass " << pass << "\n" << source;
    if (actual.passes[pass] != expected.passes[pass]) break;
  }
  EXPECT_EQ(actual.sweeps, expected.sweeps) << source;
  EXPECT_EQ(actual.messages, expected.messages) << source;
  EXPECT_EQ(actual.final_layout, expected.final_layout) << source;
  EXPECT_EQ(actual.previous_addresses, expected.previous_addresses) << source;
  return expected;
}

TEST_F(Relaxation, EveryPassGivesWhatTheModelsDoes) {
  constexpr uint32_t cases = 3000;
  std::mt19937 random{20240613};
  uint32_t with_several_passes = 0;
  kinds_seen seen;
  for (uint32_t id = 0; id < cases && !HasFailure(); ++id) {
    const section_traits traits{id % 4 == 3, id % 3 == 2, id % 5 == 4, id % 7 == 6, id % 6 == 1};
    // Branch alignment on 32 bytes, with prefixes or without them.
    const util::ScopedValue boundary{x86::options.align_branch_power,
                                     static_cast<uint8_t>(traits.with_padding ? 5 : 0)};
    const util::ScopedValue prefixes{x86::options.align_branch_prefix_size,
                                     static_cast<uint8_t>(id % 2 == 0 ? 5 : 0)};
    const std::string source = random_source(random, id, traits);
    qiv_section& section = read_section(source, traits.with_advances);
    seen.count(section);
    const outcome expected = expect_same_as_model(section, source);
    if (expected.passes.size() > 2 * expected.sweeps.size()) ++with_several_passes;
  }
  // The cases must reach the passes after the first, where the two differ, and every kind of frag.
  EXPECT_GT(with_several_passes, cases / 4);
  EXPECT_GT(seen.padding, cases);
  EXPECT_GT(seen.symbolic_gaps, cases / 10);
  EXPECT_GT(seen.numbers, cases / 10);
  EXPECT_GT(seen.advances, cases / 10);
  EXPECT_GT(seen.line_steps, cases / 10);
}

// A gap that follows labels grows by 3 << 27 bytes in the second pass, once the first branch has
// been pushed out of reach by the second, which grows in the first. Addresses that far apart are
// more than the index compares, so the pass must end, and the sweep go on, as the model's do.
TEST_F(Relaxation, AStretchBeyondWhatTheIndexComparesEndsThePassAsTheModelDoes) {
  const std::string source =
      "b1: jmp b3\n.fill 60,1,0x90\nb2: jmp b4\n.fill 65,1,0x90\nb3: .fill 200,1,0x90\n"
      "b4: .space (b4 - b1 - 332) * 0x8000000\nnop\njmp b1\n";
  qiv_section& section = read_section(source);
  const outcome expected = expect_same_as_model(section, source);
  ASSERT_FALSE(expected.final_layout.empty());
  EXPECT_GE(expected.final_layout.back().address, kel_value{3} << 27);
}

uint32_t count_frags(const qiv_section& section) {
  uint32_t frags = 0;
  for ([[maybe_unused]] const frag& f : util::linked(section_first_frag(&section))) ++frags;
  return frags;
}

// The places inside the section's frags, of that kind.
uint32_t count_places(const qiv_section& section, x86::insertion_kind kind) {
  uint32_t places = 0;
  for (const frag& f : util::linked(section_first_frag(&section))) {
    for (const insertion& place : frag_insertions(f)) places += x86::kind_of(place) == kind;
  }
  return places;
}

// Padding branches makes no frag: each instruction gets a place for the prefixes or no-ops that it
// may take inside the frag that holds it, but for the ordinary instructions behind the first
// `max_group_prefixes` bytes' worth of a run, and one more.
TEST_F(Relaxation, BranchPaddingMakesPlacesInsideFrags) {
  constexpr uint32_t instructions = 100;
  std::string source;
  for (uint32_t n = 0; n < instructions; ++n) {
    source +=
        n % 10 == 9 ? util::format("cmpl $1,%%eax\njne p%u\np%u:\n", n, n) : "movl %eax,%ebx\n";
  }
  const util::ScopedValue boundary{x86::options.align_branch_power, uint8_t{5}};
  const util::ScopedValue prefixes{x86::options.align_branch_prefix_size, uint8_t{5}};
  const qiv_section& section = read_section(source);
  // Each jump ends one; the others are the section's first and last, and one where a chunk ends.
  EXPECT_LE(count_frags(section), 10 + 4) << source;
  EXPECT_EQ(count_places(section, x86::insertion_kind::prefixes),
            10 * (x86::max_group_prefixes / 5 + 1));
  EXPECT_EQ(count_places(section, x86::insertion_kind::compare_nops), 10);
  EXPECT_EQ(count_places(section, x86::insertion_kind::branch_nops), 10);
}

// Relaxation gives prefixes to the first places of a run between branches, until the run has room
// for a fused pair's padding, and closes the others; the first that it closes caps the run's room.
// So a long run makes those places and one more, whose room no longer counts.
TEST_F(Relaxation, ALongRunMakesPlacesForPrefixesOnlyWhereTheyMayGo) {
  const util::ScopedValue boundary{x86::options.align_branch_power, uint8_t{5}};
  const util::ScopedValue prefixes{x86::options.align_branch_prefix_size, uint8_t{5}};
  std::string source;
  for (uint32_t n = 0; n < 100; ++n) source += "movl %eax,%ebx\n";
  source += "jne p\np:\nmovl %eax,%ebx\nret\n";
  const qiv_section& section = read_section(source);
  // And one for the instruction behind the jump.
  EXPECT_EQ(count_places(section, x86::insertion_kind::prefixes),
            x86::max_group_prefixes / 5 + 1 + 1);
}

// A compare that may fuse and the jump behind it lie in one frag, even where the compare would
// begin a new chunk of the store; otherwise the pair could not be padded as one. Each count of
// no-ops, which take no prefixes, puts the compare at another place in the chunk.
TEST_F(Relaxation, AFusingCompareSharesItsFragWithTheJumpAcrossChunks) {
  const util::ScopedValue boundary{x86::options.align_branch_power, uint8_t{5}};
  for (uint32_t nops = 0; nops < 500; ++nops) {
    std::string source;
    for (uint32_t n = 0; n < nops; ++n) source += "nop\n";
    source += "cmpl %eax,%ebx\njne p\np:\n";
    const qiv_section& section = read_section(source);
    const frag* home = nullptr;
    for (const frag& f : util::linked(section_first_frag(&section))) {
      if (f.insertion_count != 0) home = &f;
    }
    ASSERT_NE(home, nullptr) << nops;
    const std::span<const insertion> places = frag_insertions(*home);
    ASSERT_EQ(places.size(), 2) << nops;
    EXPECT_EQ(x86::kind_of(places[0]), x86::insertion_kind::compare_nops) << nops;
    EXPECT_EQ(places[1].offset, places[0].offset + 2) << nops;
    EXPECT_EQ(home->kind, frag_kind::machine) << nops;
  }
}

// A compare's place must have room beside it in its block of places for the jump behind it, so
// that some of these many compares begin a new block.
TEST_F(Relaxation, EveryCompareKeepsItsPlaceWhereBlocksOfPlacesEnd) {
  const util::ScopedValue boundary{x86::options.align_branch_power, uint8_t{5}};
  constexpr uint32_t compares = 5000;
  std::string source;
  for (uint32_t n = 0; n < compares; ++n) source += "cmpl %eax,%ebx\nnop\n";
  EXPECT_EQ(count_places(read_section(source), x86::insertion_kind::compare_nops), compares);
}

// Functions that each branch over an alignment to a target in the next region. Each pass settles
// one wave of growth, so the number of passes grows with the number of functions.
std::string functions_over_alignments(std::string_view prefix, uint32_t count) {
  std::string text;
  for (uint32_t n = 1; n <= count; ++n) {
    text += util::format(
        ".p2align 4\n%sf%u: testl %%eax,%%eax\njne %se%u\n.fill %u,1,0x90\n.p2align 4\n"
        "%sl%u: incl %%ecx\njne %sl%u\n%se%u: ret\n",
        prefix, n, prefix, n, 100 + n % 64, prefix, n, prefix, n, prefix, n);
  }
  return text;
}

// Numbers that each measure the block that holds them, and so grow once the one before has grown:
// one more each pass.
std::string numbers_over_themselves(std::string_view prefix, uint32_t count) {
  std::string text;
  for (uint32_t n = 1; n <= count; ++n) {
    text += util::format("%sn%u: .fill 127,1,0x90\n.uleb128 %sm%u-%sn%u\n%sm%u:\n", prefix, n,
                         prefix, n, prefix, n, prefix, n);
  }
  return text;
}

uint64_t visits_to_relax(qiv_section& section) {
  const uint64_t before = relaxation_visits;
  for (uint32_t sweep = 0; sweep <= max_sweeps && relax_section(section, sweep); ++sweep) {
  }
  return relaxation_visits - before;
}

TEST_F(Relaxation, WorkGrowsWithWhatChangesNotWithPassesTimesFrags) {
  constexpr uint32_t small = 3000;
  constexpr uint64_t max_ratio = 11;
  using source_maker = std::string (*)(std::string_view, uint32_t);
  for (const source_maker make : {&functions_over_alignments, &numbers_over_themselves}) {
    qiv_section& few = read_section(make("a", small));
    qiv_section& many = read_section(make("b", 10 * small));
    const uint64_t small_work = visits_to_relax(few);
    const uint64_t large_work = visits_to_relax(many);
    EXPECT_LE(large_work, max_ratio * small_work);

    // What the model does for the small one, for scale: a visit of every frag in every pass.
    qiv_section& again = read_section(make("c", small));
    const uint64_t before = relaxation_visits;
    for (uint32_t sweep = 0; sweep <= max_sweeps && model_relax_section(again, sweep); ++sweep) {
    }
    EXPECT_GT(relaxation_visits - before, 10 * small_work);
  }
}

}  // namespace
}  // namespace kel
