/*
 * Checks the smaller services that a linker calls around the main link: placing common symbols,
 * defining start symbols, moving symbols off removed sections, refusing unsuitable input and
 * choosing a version for a name. The link tests build files with neutral_object(), call a service
 * on the context and look at the entries it changed. The version test needs no link: it walks a
 * chain of two nodes with match_wildcards() as their matcher.
 */
#include "object-library/link/services.h"

#include "object-library/link/version_script.h"
#include "tests/object-library/link/neutral_format.h"
#include "utility-library/wildcard.h"

namespace qiv {
namespace {

using testing::ElementsAre;
using tests::Link;

TEST(LinkServices, DefinesCommonStartAndBorrowedSymbols) {
  Link link{neutral_link()};
  ASSERT_TRUE(link.add(neutral_object("a.o", {{{".rom", tests::data_flags, "rom", {}, 0x8000}},
                                              {{"common", "*COM*", 6},
                                               {"huge", "*COM*", 0xfffffff0},
                                               {"start", "*UND*", 0, {}},
                                               {"in_rom", ".rom", 2}}})));
  qiv_section& home = *link.entry("common")->common_info.section;
  // An odd size makes the padding visible. The 6-byte symbol is aligned to 8, so 13 is rounded up
  // to 16 and the section ends at 16 + 6 = 22. Its flags are replaced too: it is now allocated
  // space without contents.
  home.size = 13;
  home.flags = QIV_SECTION_IS_COMMON | QIV_SECTION_HAS_CONTENTS;
  ASSERT_TRUE(qiv_generic_define_common_symbol(link.output(), link.context, *link.entry("common")));
  EXPECT_EQ(link.address_of("common"), 16U);
  EXPECT_EQ(home.size, 22U);
  EXPECT_EQ(home.alignment_power, 3U);
  EXPECT_EQ(home.flags, QIV_SECTION_ALLOC);
  EXPECT_FALSE(qiv_generic_define_common_symbol(link.output(), link.context, *link.entry("huge")));

  qiv_section& rom = *link.context.input_chain->first_section;
  // An undefined entry gets defined and returned. One that already has a definition, or a name the
  // link has not seen, gives null, which tells the caller that nothing was done.
  EXPECT_EQ(qiv_generic_define_start_stop(link.context, "start", rom), link.entry("start"));
  EXPECT_EQ(qiv_generic_define_start_stop(link.context, "in_rom", rom), nullptr);
  EXPECT_EQ(qiv_generic_define_start_stop(link.context, "unknown", rom), nullptr);
  // From here the section's symbols have their final addresses without any layout: 0x8000 for its
  // start and 0x8000 + 2 for in_rom.
  _qiv_generic_link_just_syms(rom, link.context);
  EXPECT_EQ(link.address_of("start"), 0x8000U);
  EXPECT_EQ(link.address_of("in_rom"), 0x8002U);
}

TEST(LinkServices, MovesTheSymbolsOfAnExcludedSectionToTheLikelierNeighbour) {
  constexpr qiv_section_flags code = tests::code_flags, data = tests::data_flags,
                              constants = data | QIV_SECTION_READONLY, bss = tests::bss_flags,
                              notes = QIV_SECTION_HAS_CONTENTS;
  // Flags are weighed before distance. Code stays with code and writable data with data, but a
  // data neighbour beats a bss one even when the removed section is bss. With equal flags the
  // address decides: the sections are 4 bytes long, so value 3 is still below the start of "next",
  // while value 4 is exactly there.
  const std::tuple<qiv_section_flags, qiv_section_flags, qiv_section_flags, uint32_t, std::string>
      cases[] = {
          {constants, code, code, 0, "next"}, {code, code, constants, 0, "previous"},
          {constants, data, data, 0, "next"}, {data, data, constants, 0, "previous"},
          {data, bss, bss, 0, "previous"},    {notes, data, data, 0, "next"},
          {data, data, notes, 0, "previous"}, {data, data, data, 3, "previous"},
          {data, data, data, 4, "next"},
      };
  for (const auto& [before, own, after, value, expected] : cases) {
    Link link{neutral_link()};
    ASSERT_TRUE(link.add(neutral_object(
        "a.o", {{{"previous", before, "1234"}, {"own", own, "1234"}, {"next", after, "1234"}},
                {{"x", "own", value}}})));
    link.lay_out();
    // Taken after layout and before the removal, because the symbol must keep its address while
    // its section, and so its offset, changes.
    const qiv_vma address = link.address_of("x");
    // The output sections follow the order of the input, so the second one is "own".
    qiv_section& removed = *link.output().first_section->next;
    removed.flags |= QIV_SECTION_EXCLUDE;
    qiv_section_list_remove(removed);
    _qiv_fix_excluded_sec_syms(link.output(), link.context);
    EXPECT_EQ(link.entry("x")->def_section->name, expected);
    EXPECT_EQ(link.address_of("x"), address);

    // The first removal takes "previous" and leaves one neighbour. The second takes "next", and
    // with nothing left the absolute section is the answer.
    qiv_section_list_remove(*link.output().first_section);
    EXPECT_EQ(_qiv_nearby_section(link.output(), removed, 0).name, "next");
    qiv_section_list_remove(*link.output().first_section);
    EXPECT_EQ(_qiv_nearby_section(link.output(), removed, 0).name, "*ABS*");
  }
}

TEST(LinkServices, RefusesWhatCannotBeDone) {
  tests::LibraryReports reports;
  qiv_target big = neutral_target;
  big.byteorder = qiv_endian::big;
  const qiv_target unknown = with_unknown_byte_order(neutral_target);
  Link link{{.vector = &big, .relocatable = true}};
  const OwnedFile little = neutral_object("a.o", {{{".text"}}});
  // An unknown byte order fits either kind of output, so this passes without a report.
  EXPECT_TRUE(_qiv_generic_verify_endian_match(*neutral_object("b.o", {}, unknown), link.context));
  EXPECT_FALSE(_qiv_generic_verify_endian_match(*little, link.context));
  EXPECT_EQ(qiv_get_error(), qiv_error::wrong_format);
  EXPECT_THAT(reports.take(),
              ElementsAre("a.o: compiled for a little endian system and target is big endian"));

  // Starts as true to show that the call clears it, which stops a caller from repeating the pass.
  // Relaxing in a relocatable link is reported to the driver, yet the call itself succeeds.
  bool again = true;
  EXPECT_TRUE(big._relax_section(*little, *little->first_section, link.context, again));
  EXPECT_FALSE(again);
  EXPECT_THAT(link.events, ElementsAre("--relax and -r may not be used together"));
}

version_pattern* match_wildcards(std::span<version_pattern> patterns, version_pattern* previous,
                                 std::string_view name) {
  // Resumes just after the previous match, so repeated calls list the matches in order until null.
  // For "get_new" the older globals give "*", then "get_*", then null. The previous pattern must
  // belong to the same span.
  for (version_pattern& pattern : patterns.subspan(previous ? previous - patterns.data() + 1 : 0)) {
    if (util::wildcard_match(pattern.text, name)) return &pattern;
  }
  return nullptr;
}

TEST(VersionScript, TheMostExactPatternDecides) {
  version_pattern old_globals[] = {{"*"}, {"get_*"}, {"both", true, true}};
  version_pattern old_locals[] = {{"*_private"}};
  version_pattern new_globals[] = {{"get_new", true}, {"both", true}};
  version_pattern new_locals[] = {{"get_secret", true}, {"*"}};
  version_node newer{nullptr, new_globals, new_locals, match_wildcards};
  version_node older{&newer, old_globals, old_locals, match_wildcards};
  // A full name beats a wildcard even from a later node, so get_secret leaves "get_*" for the
  // newer node. A narrower wildcard beats "*", which hides my_private. Where "get_*" and
  // "*_private" both match, as for get_private, the global one wins.
  const std::tuple<std::string, version_node*, bool> cases[] = {
      {"other", &older, false},     {"get_private", &older, false}, {"my_private", &older, true},
      {"get_secret", &newer, true}, {"get_new", &newer, false},     {"both", &older, true},
  };
  for (const auto& [name, node, hidden] : cases) {
    EXPECT_EQ(qiv_find_version_for_sym(&older, name).node, node) << name;
    EXPECT_EQ(qiv_hide_sym_by_version(&older, name), hidden) << name;
  }
  EXPECT_TRUE(new_globals[0].used_by_script);
  // The lookups start at the older node, and its own "both" settles the name, so the newer pattern
  // stays unmarked.
  EXPECT_FALSE(new_globals[1].used_by_script);
  // Starting at the newer node leaves out the older "*", so the local "*" hides the name. With no
  // script at all nothing is hidden.
  EXPECT_TRUE(qiv_hide_sym_by_version(&newer, "other"));
  EXPECT_FALSE(qiv_hide_sym_by_version(nullptr, "other"));
}

}  // namespace
}  // namespace qiv
