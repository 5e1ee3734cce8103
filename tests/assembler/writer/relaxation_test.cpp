// Relaxation against the plain road on random sections: after each pass every frag must have the
// address and state that the plain road's pass gives it, each sweep must end as the plain road's
// does, with the same messages. Tiny sections must end where every rule of size holds at the final
// addresses, as stated here on their own, and with the fewest long branches where sizes only grow.
// And the work must grow with what changes, not with passes times frags.

#include "assembler/writer/relaxation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
#include "assembler/settings_count.h"
#include "assembler/shortcuts.h"
#include "assembler/symbols/symbol_table.h"
#include "assembler/target_hooks.h"
#include "tests/assembler/started_assembler.h"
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

  static frag_position position_of(const std::string& label) {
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

// Branch alignment for the statements read while it lives. Like any change of a setting, it moves
// the count that the statement caches are kept under, so that no statement read under other
// options is replayed.
class BranchAlignment {
 public:
  BranchAlignment(uint8_t power, uint8_t prefix_size, uint8_t kinds = x86::default_aligned_branches)
      : power_{x86::options.align_branch_power, power},
        prefix_size_{x86::options.align_branch_prefix_size, prefix_size},
        kinds_{x86::options.align_branch_kinds, kinds} {
    SettingsCount::change();
  }
  ~BranchAlignment() { SettingsCount::change(); }

  BranchAlignment(const BranchAlignment&) = delete;
  BranchAlignment& operator=(const BranchAlignment&) = delete;

 private:
  util::ScopedValue<uint8_t> power_;
  util::ScopedValue<uint8_t> prefix_size_;
  util::ScopedValue<uint8_t> kinds_;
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

// The plain road visits every frag in every pass, and relaxes every section in every sweep.
bool relax_plainly(qiv_section& section, uint32_t sweep) {
  const util::ScopedValue plain{shortcuts.plain_road, true};
  return relax_section(section, sweep);
}

// Relaxes the section on the plain road and then, from the same start, on the default one, and
// compares them. Returns the plain road's outcome.
outcome expect_same_as_plain_road(qiv_section& section, const std::string& source) {
  const std::vector<frag_state> start = states(section);
  const outcome expected = relax_all(section, relax_plainly);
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

TEST_F(Relaxation, EveryPassGivesWhatThePlainRoadGives) {
  constexpr uint32_t cases = 3000;
  std::mt19937 random{20240613};
  uint32_t with_several_passes = 0;
  kinds_seen seen;
  for (uint32_t id = 0; id < cases && !HasFailure(); ++id) {
    const section_traits traits{id % 4 == 3, id % 3 == 2, id % 5 == 4, id % 7 == 6, id % 6 == 1};
    // Branch alignment on 32 bytes, with prefixes or without them.
    const BranchAlignment alignment{static_cast<uint8_t>(traits.with_padding ? 5 : 0),
                                    static_cast<uint8_t>(id % 2 == 0 ? 5 : 0)};
    const std::string source = random_source(random, id, traits);
    qiv_section& section = read_section(source, traits.with_advances);
    seen.count(section);
    const outcome expected = expect_same_as_plain_road(section, source);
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
// more than the index compares, so the pass must end, and the sweep go on, as the plain road's do.
TEST_F(Relaxation, AStretchBeyondWhatTheIndexComparesEndsThePassAsThePlainRoadDoes) {
  const std::string source =
      "b1: jmp b3\n.fill 60,1,0x90\nb2: jmp b4\n.fill 65,1,0x90\nb3: .fill 200,1,0x90\n"
      "b4: .space (b4 - b1 - 332) * 0x8000000\nnop\njmp b1\n";
  qiv_section& section = read_section(source);
  const outcome expected = expect_same_as_plain_road(section, source);
  ASSERT_FALSE(expected.final_layout.empty());
  EXPECT_GE(expected.final_layout.back().address, kel_value{3} << 27);
}

// What relaxation must reach, stated apart from how it gets there. A section is laid out from a
// choice of the short or long form for each jump: every frag's address follows from the sizes in
// front of it, an alignment pads its end up to its boundary unless that takes more than its limit,
// and the place in front of a padded branch (or of the compare fused with it) takes the bytes to
// the next boundary when the branch would cross it or end on it, if its room allows. A choice
// holds when each short jump reaches its target from its end.
class FixedPoint {
 public:
  static constexpr kel_value boundary = 32;

  // `units` are the labels in front of the branches that padding is for.
  FixedPoint(const qiv_section& section, const std::vector<std::string>& units, bool padded) {
    for (frag& f : util::linked(section_first_frag(&section))) {
      if (x86::is_jump(f)) jumps_.push_back(&f);
      frags_.push_back(&f);
    }
    if (!padded) return;
    for (const std::string& unit : units) {
      symbol& sym = *symbol_find_exact_name(unit);
      const frag* home = symbol_frag(sym);
      kel_value offset = *symbol_add_number_ptr(sym);
      // The label may end a frag that holds nothing more, where a new chunk of the store began.
      while (home->kind == frag_kind::fill && offset == home->filled_size() &&
             home->next != nullptr) {
        home = home->next;
        offset = 0;
      }
      // The branch's jump ends the frag that holds the place at the label.
      const std::span<const insertion> places = frag_insertions(*home);
      const auto place = std::find_if(places.begin(), places.end(),
                                      [&](const insertion& p) { return p.offset == offset; });
      if (!x86::is_jump(*home) || place == places.end()) {
        ADD_FAILURE() << unit << " has no place for padding in front of its jump";
        continue;
      }
      padded_places_.push_back(&*place);
    }
  }

  // Whether each jump is long now.
  std::vector<bool> chosen() const {
    std::vector<bool> result;
    for (const frag* jump : jumps_) result.push_back((jump->subtype & x86::relax_long) != 0);
    return result;
  }

  struct laid_out {
    std::vector<kel_value> addresses;
    std::vector<std::vector<uint8_t>> place_sizes;  // of each frag
    bool holds = true;
  };

  laid_out lay_out(const std::vector<bool>& long_jumps) const {
    laid_out result;
    kel_value address = 0;
    for (const frag* f : frags_) {
      result.addresses.push_back(address);
      std::vector<uint8_t>& sizes = result.place_sizes.emplace_back();
      kel_value inserted = 0;
      for (const insertion& place : frag_insertions(*f)) {
        const kel_value start = address + place.offset + inserted;
        const kel_value branch = f->fixed_size - place.offset + jump_tail(*f, long_jumps);
        const kel_value in_block = start % boundary;
        const bool pads = is_padded(place) && in_block != 0 && in_block + branch >= boundary &&
                          boundary - in_block <= place.room;
        sizes.push_back(static_cast<uint8_t>(pads ? boundary - in_block : 0));
        inserted += sizes.back();
      }
      address += f->fixed_size + inserted +
                 variable_size(*f, address + f->fixed_size + inserted, long_jumps);
    }
    for (size_t j = 0; j < jumps_.size(); ++j) {
      const frag& jump = *jumps_[j];
      const size_t at = index_of(&jump);
      const kel_value end = result.addresses[at + 1];
      const kel_signed aim = as_signed(label_address(result, *jump.sym) + jump.offset - end);
      if (!long_jumps[j] && (aim < INT8_MIN || aim > INT8_MAX)) result.holds = false;
    }
    return result;
  }

  // Whether the frags have the addresses and place sizes of the layout.
  bool matches(const laid_out& layout) const {
    for (size_t i = 0; i < frags_.size(); ++i) {
      if (frags_[i]->address != layout.addresses[i]) return false;
      const std::span<const insertion> places = frag_insertions(*frags_[i]);
      for (size_t p = 0; p < places.size(); ++p) {
        if (places[p].size != layout.place_sizes[i][p]) return false;
      }
    }
    return true;
  }

 private:
  bool is_padded(const insertion& place) const {
    return std::find(padded_places_.begin(), padded_places_.end(), &place) != padded_places_.end();
  }

  size_t index_of(const frag* f) const {
    return static_cast<size_t>(std::find(frags_.begin(), frags_.end(), f) - frags_.begin());
  }

  // The bytes of a jump behind its opcode, which the fixed part holds: a displacement of one
  // byte, or of four, which a conditional jump's long form needs one more opcode byte for.
  kel_value jump_tail(const frag& f, const std::vector<bool>& long_jumps) const {
    if (!x86::is_jump(f)) return 0;
    const size_t j =
        static_cast<size_t>(std::find(jumps_.begin(), jumps_.end(), &f) - jumps_.begin());
    if (!long_jumps[j]) return 1;
    return x86::relax_kind_of(f) == x86::relax_kind::jump ? 4 : 5;
  }

  kel_value variable_size(const frag& f, kel_value fixed_end,
                          const std::vector<bool>& long_jumps) const {
    switch (f.kind) {
      case frag_kind::fill: return f.offset * f.variable_size;
      case frag_kind::align:
      case frag_kind::align_code: {
        const kel_value step = kel_value{1} << f.offset;
        const kel_value padding = (step - fixed_end % step) % step;
        return f.subtype != 0 && padding > f.subtype ? 0 : padding;
      }
      case frag_kind::machine: return jump_tail(f, long_jumps);
      default: ADD_FAILURE() << "a frag of kind " << static_cast<int>(f.kind); return 0;
    }
  }

  // A label comes before the bytes of a place at its offset.
  kel_value label_address(const laid_out& layout, symbol& sym) const {
    const frag* home = symbol_frag(sym);
    const kel_value offset = *symbol_add_number_ptr(sym);
    const size_t at = index_of(home);
    kel_value address = layout.addresses[at] + offset;
    const std::span<const insertion> places = frag_insertions(*home);
    for (size_t p = 0; p < places.size() && places[p].offset < offset; ++p) {
      address += layout.place_sizes[at][p];
    }
    return address;
  }

  std::vector<frag*> frags_;
  std::vector<frag*> jumps_;
  std::vector<const insertion*> padded_places_;
};

// A tiny section of jumps, compares fused with a conditional jump, fills and no-ops, and, unless
// its sizes may only grow, alignments. Each branch has a label in front of it, in `units`.
std::string tiny_source(std::mt19937& random, uint32_t id, bool sizes_only_grow,
                        std::vector<std::string>& units) {
  const auto pick = [&](uint32_t below) { return static_cast<uint32_t>(random() % below); };
  const uint32_t labels = 1 + pick(4);
  const auto label = [&](uint32_t k) { return util::format("t%u_%u", id, k); };
  std::string text;
  uint32_t defined = 0;
  // Few enough branches, where sizes only grow, to try every choice of their forms.
  for (uint32_t i = 0, statements = 2 + pick(sizes_only_grow ? 10 : 24); i < statements; ++i) {
    if (defined < labels && pick(3) == 0) text += label(defined++) + ":\n";
    const uint32_t choice = pick(sizes_only_grow ? 5 : 6);
    if (choice < 3) {
      constexpr const char* branches[] = {"jmp", "jne", "cmpl %eax,%ebx\njne"};
      // An instruction in front, so that nothing keeps the branch from its padding.
      units.push_back(util::format("t%u_u%u", id, i));
      text += util::format("nop\n%s: %s %s\n", units.back(), branches[choice], label(pick(labels)));
    } else if (choice == 3) {
      text += util::format(".fill %u,1,0x90\n", pick(2) == 0 ? 120 + pick(16) : pick(40));
    } else if (choice == 4) {
      text += "nop\n";
    } else {
      const uint32_t power = 1 + pick(5);
      text += pick(2) == 0 ? util::format(".p2align %u\n", power)
                           : util::format(".p2align %u,0x90,%u\n", power, 1 + pick(1U << power));
    }
  }
  while (defined < labels) text += label(defined++) + ":\n";
  return text;
}

TEST_F(Relaxation, TinySectionsEndWhereEveryRuleOfSizeHolds) {
  constexpr uint32_t cases = 3000;
  std::mt19937 random{20251230};
  uint32_t with_long_jumps = 0;
  uint32_t with_padding = 0;
  for (uint32_t id = 0; id < cases && !HasFailure(); ++id) {
    const bool padded = id % 2 == 0;
    const bool sizes_only_grow = id % 3 == 0 && !padded;
    const BranchAlignment alignment{static_cast<uint8_t>(padded ? 5 : 0), 0};
    std::vector<std::string> units;
    const std::string source = tiny_source(random, id, sizes_only_grow, units);
    qiv_section& section = read_section(source);
    for (uint32_t sweep = 0; sweep <= max_sweeps && relax_section(section, sweep); ++sweep) {
    }
    const FixedPoint rules{section, units, padded};
    const std::vector<bool> chosen = rules.chosen();
    const FixedPoint::laid_out layout = rules.lay_out(chosen);
    EXPECT_TRUE(layout.holds) << source;
    EXPECT_TRUE(rules.matches(layout)) << source;
    with_long_jumps += std::count(chosen.begin(), chosen.end(), true) != 0;
    for (const std::vector<uint8_t>& sizes : layout.place_sizes) {
      with_padding += std::count_if(sizes.begin(), sizes.end(), [](uint8_t n) { return n != 0; });
    }
    if (!sizes_only_grow) continue;
    // Then the choices that hold are closed under taking the shorter form of each jump that
    // either makes, so the least of them holds, and relaxation must find it.
    std::vector<bool> least(chosen.size(), true);
    for (uint32_t longs = 0; longs < 1U << chosen.size(); ++longs) {
      std::vector<bool> choice(chosen.size());
      for (size_t j = 0; j < choice.size(); ++j) choice[j] = (longs >> j & 1) != 0;
      if (!rules.lay_out(choice).holds) continue;
      for (size_t j = 0; j < choice.size(); ++j) least[j] = least[j] && choice[j];
    }
    EXPECT_EQ(chosen, least) << source;
  }
  // The cases must reach long jumps and padding.
  EXPECT_GT(with_long_jumps, cases / 4);
  EXPECT_GT(with_padding, cases / 5);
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
  const BranchAlignment alignment{5, 5};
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
  const BranchAlignment alignment{5, 5};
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
  const BranchAlignment alignment{5, 5};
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
  const BranchAlignment alignment{5, 5};
  constexpr uint32_t compares = 5000;
  std::string source;
  for (uint32_t n = 0; n < compares; ++n) source += "cmpl %eax,%ebx\nnop\n";
  EXPECT_EQ(count_places(read_section(source), x86::insertion_kind::compare_nops), compares);
}

// Functions that each branch over an alignment to a target in the next region. While branches wait
// for what lies in front of them to stop moving, each pass settles one wave of growth.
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

    // What the plain road does for the small one, for scale: a visit of every frag in every pass.
    qiv_section& again = read_section(make("c", small));
    const uint64_t before = relaxation_visits;
    for (uint32_t sweep = 0; sweep <= max_sweeps && relax_plainly(again, sweep); ++sweep) {
    }
    EXPECT_GT(relaxation_visits - before, 10 * small_work);
  }
}

uint32_t passes_to_relax(qiv_section& section) {
  static uint32_t passes;
  passes = 0;
  const util::ScopedValue observer{relaxation_pass_observer, +[](const qiv_section&) { ++passes; }};
  visits_to_relax(section);
  return passes;
}

// Branches wait for what lies in front of them for a few passes, not for a pass per function, so
// ten times the functions take no more passes, under every kind of branch padding.
TEST_F(Relaxation, PassesDoNotGrowWithTheNumberOfFunctions) {
  constexpr uint32_t small = 1000;
  constexpr uint32_t spare_passes = 2;
  using x86::branch_bit;
  using x86::branch_kind;
  constexpr uint8_t all_kinds = branch_bit(branch_kind::jcc) | branch_bit(branch_kind::fused) |
                                branch_bit(branch_kind::jmp) | branch_bit(branch_kind::call) |
                                branch_bit(branch_kind::indirect) | branch_bit(branch_kind::ret);
  const struct {
    uint8_t power, prefix_size, kinds;
  } option_sets[] = {
      {0, 5, x86::default_aligned_branches},  {5, 5, x86::default_aligned_branches},
      {5, 2, x86::default_aligned_branches},  {4, 4, all_kinds},
      {12, 5, x86::default_aligned_branches},
  };
  uint32_t name = 0;
  for (const auto& options : option_sets) {
    const BranchAlignment alignment{options.power, options.prefix_size, options.kinds};
    const std::string few = util::format("p%u", name++);
    const std::string many = util::format("p%u", name++);
    const uint32_t small_passes =
        passes_to_relax(read_section(functions_over_alignments(few, small)));
    const uint32_t large_passes =
        passes_to_relax(read_section(functions_over_alignments(many, 10 * small)));
    EXPECT_LE(large_passes, small_passes + spare_passes) << unsigned{options.power};
  }
}

// A fill that measures itself grows in every pass and never settles. Padding moves every branch
// behind it in each pass, but grows no branch, so the section is given up after the passes that its
// one such frag allows, however many frags the branches make, and under any boundary.
TEST_F(Relaxation, ASizeThatNeverSettlesIsGivenUpSoonWhateverTheBoundary) {
  constexpr uint32_t most_passes = 1100;  // of the 10,000 that the frags would allow
  for (const uint8_t power : {0, 5, 12}) {
    std::string source = util::format("s%u: .fill e%u - s%u, 1, 0x90\n", power, power, power);
    for (uint32_t n = 0; n < 1500; ++n) source += "jne .\ncmpl %eax, %ebx\nje .-10\n";
    source += util::format("e%u: ret\n", power);
    const BranchAlignment alignment{power, 5};
    qiv_section& section = read_section(source);
    EXPECT_EXIT(
        {
          static uint32_t passes = 0;
          relaxation_pass_observer = +[](const qiv_section&) {
            if (++passes > most_passes) {
              std::fputs("too many passes\n", stderr);
              std::_Exit(2);
            }
          };
          visits_to_relax(section);
        },
        testing::ExitedWithCode(1), "Infinite loop encountered")
        << unsigned{power};
  }
}

}  // namespace
}  // namespace kel
