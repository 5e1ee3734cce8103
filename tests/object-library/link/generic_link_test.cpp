/*
 * Runs the generic linker over small hand-made objects in a neutral format and over compiled ones,
 * and checks the bytes, symbols, relocations and events that result. A Link takes inputs through
 * add, places them in lay_out and writes them through final_link or finish. Tests that append link
 * orders of their own do so after lay_out and before the final link. The archive tests feed the
 * same linker a library and watch which members it takes, in what order and for which symbol.
 */
#include "object-library/link/slots.h"
#include "tests/object-library/archive/archive_fixture.h"
#include "tests/object-library/link/neutral_format.h"
#include "tests/support/compile.h"
#include "tests/support/emulator.h"
#include "tests/support/hex.h"

namespace qiv {
namespace {

using testing::ElementsAre;
using testing::UnorderedElementsAre;
using tests::Link;
using tests::ObjectSpec;
using tests::SymbolSpec;
using tests::to_hex;

std::string zeros(size_t count) { return std::string(count, '\0'); }

// Placed right after a warning or an indirect symbol, such a reference also names the symbol that
// the warning or alias is about.
SymbolSpec reference(const std::string& name, qiv_symbol_flags flags = {}) {
  return {name, "*UND*", 0, flags};
}

Lines output_names(Link& link) {
  Lines names;
  for (const qiv_symbol* symbol : link.output().output_symbols()) names.emplace_back(symbol->name);
  return names;
}

// Inputs of the output's own target share their symbols with it; those of another do not.
class GenericLink : public testing::TestWithParam<bool> {
 protected:
  OwnedFile object(const std::string& name, const ObjectSpec& spec) const {
    return neutral_object(name, spec, GetParam() ? neutral_target : other_target_);
  }

 private:
  // An exact copy that differs from neutral_target only in its address, which is enough to make it
  // another target.
  const qiv_target other_target_ = neutral_target;
};

INSTANTIATE_TEST_SUITE_P(, GenericLink, testing::Bool());

TEST_P(GenericLink, RelocatesThroughCommonsAliasesWarningsAndWeakSymbols) {
  // a.o's .text starts at 0 and b.o's at 0x18, which is 21 rounded up to a multiple of 8. _common
  // follows at 0x1c and .data stands at 0x20 as set here. That puts _f, and with it _alias, at
  // 0x19 and _old at 0x21.
  Link link{{.vector = &neutral_target, .addresses = {{".data", 0x20}}}};
  ASSERT_TRUE(
      link.add(object("a.o", {{{".text",
                                tests::code_flags,
                                zeros(20) + "\x01",
                                {{0, QIV_RELOC_32_PCREL, "_alias", static_cast<uint32_t>(-4)},
                                 {4, QIV_RELOC_32, "_common", 1},
                                 {8, QIV_RELOC_32, "_weak"},
                                 {12, QIV_RELOC_32, "_old"},
                                 {16, QIV_RELOC_32, "_missing", 7},
                                 {20, QIV_RELOC_8, "_old"}}}},
                              {{"do not use", "*UND*", 0, QIV_SYMBOL_WARNING},
                               reference("_old"),
                               {"_common", "*COM*", 4},
                               reference("_alias"),
                               reference("_weak", QIV_SYMBOL_WEAK),
                               reference("_missing"),
                               {"_marker", "*ABS*", 0, QIV_SYMBOL_EMX_X}}})));
  // The reference to _old in this file sets off the warning that a.o attached to that name, so the
  // event names b.o.
  ASSERT_TRUE(link.add(object("b.o", {{{".text", tests::code_flags, "\x90\xc3", {}, 0, 3},
                                       {".data", tests::data_flags, "ab"}},
                                      {{"_alias", "*IND*", 0, QIV_SYMBOL_INDIRECT},
                                       reference("_f"),
                                       {"_f", ".text", 1},
                                       reference("_old"),
                                       {"_old", ".data", 1}}})));
  ASSERT_TRUE(link.final_link());
  Lines symbols;
  for (const qiv_symbol* symbol : link.output().output_symbols()) {
    symbols.push_back(util::format("%s %s", symbol->name, symbol->section->name));
  }
  // An alias comes out under its own name with the section of its target. _marker is left out, and
  // _missing stays undefined without failing the link.
  EXPECT_THAT(symbols, UnorderedElementsAre("_old .data", "_common COMMON", "_alias .text",
                                            "_f .text", "_weak *UND*", "_missing *UND*"));
  EXPECT_EQ(link.address_of("_common"), 0x1cU);
  EXPECT_THAT(link.events, ElementsAre("warning on _old in b.o: do not use",
                                       "undefined _missing at a.o(.text+0x10)"));
  // _alias is relative to its place and gives 0x19 - 4 - 0 = 0x15, and _common gives 0x1c + 1 =
  // 0x1d. The weak symbol and _missing count as 0, which leaves 0 and the addend 7. The last field
  // is 8 bits wide and adds the 1 already stored there to 0x21.
  EXPECT_EQ(to_hex(link.finish().value()),
            "15 00 00 00 1d 00 00 00 00 00 00 00 21 00 00 00 07 00 00 00 22 00 00 00 90 c3 "
            "00 00 00 00 00 00 61 62");
}

TEST_P(GenericLink, ARelocatableLinkPassesRelocationsOn) {
  Link link{neutral_link(true)};
  ASSERT_TRUE(
      link.add(object("a.o", {{{".data", tests::data_flags, "1234"}}, {{"_a", ".data", 2}}})));
  ASSERT_TRUE(link.add(object(
      "b.o",
      {{{".data",
         tests::data_flags,
         zeros(8) + "\x01",
         {{0, QIV_RELOC_32, "_far", 5}, {4, QIV_RELOC_32, ".data", 2}, {8, QIV_RELOC_8, ".data"}}}},
       {reference("_far")}})));
  // The inputs fill 4 + 9 = 13 bytes of .data, so the two orders appended after layout land at 13
  // and 17.
  link.lay_out();
  link.append_order(".data", link_order_type::symbol_reloc, 4).reloc = {QIV_RELOC_32, nullptr, "_a",
                                                                        9};
  link.append_order(".data", link_order_type::section_reloc, 1).reloc = {
      QIV_RELOC_8, link.output().first_section, {}, 0x103};
  ASSERT_TRUE(link.final_link());

  const qiv_section& data = *link.output().first_section;
  EXPECT_TRUE(data.flags.has(QIV_SECTION_RELOC));
  Lines relocs;
  for (const qiv_reloc* reloc : std::span{data.out_relocs, data.reloc_count}) {
    relocs.push_back(util::format("%u %pR %s+%u", reloc->address, *reloc,
                                  (*reloc->symbol_pointer)->name, reloc->addend));
  }
  // b.o's data starts at 4 in the output, so its relocations move up by 4. Addends against the
  // section symbol move as well, 2 becoming 6, while _far keeps its 5 because the symbol itself is
  // passed on.
  EXPECT_THAT(relocs, ElementsAre("4 32 _far+5", "8 32 .data+6", "12 8 .data+4", "13 32 _a+9",
                                  "17 8 .data+0"));
  EXPECT_THAT(link.events, ElementsAre("overflow of 8 against .data at ?"));
  // The 32-bit relocations carry their addends in the record and leave zeros in the data. The
  // 8-bit ones put theirs into the data: 1 + 4 = 5, and 0x103 is cut to 3 with an overflow event,
  // though the link still succeeds.
  EXPECT_EQ(to_hex(link.finish().value()), "31 32 33 34 00 00 00 00 00 00 00 00 05 00 00 00 00 03");
}

TEST(GenericOutput, CompiledCodeIsRelocatedAsAnotherLinkerDoesIt) {
  const Lines objects{
      tests::compile_to_object("extern int table[]; int get(int); static int own = 1;"
                               "int *pointers[] = {&own, table + 2};"
                               "int start(void) { return get(own) + *pointers[1]; }"),
      tests::compile_to_object("int table[] = {1, 2, 3}; int get(int i) { return table[i]; }")};
  // Declared before the link because the files opened there refer to it by address and must be
  // destroyed first.
  const qiv_target generic_coff = with_generic_linker(tests::target_named("pe-i386"));
  // The compared bytes contain finished addresses, so the sections have to stand where the other
  // linker puts them.
  Link link{{.vector = &neutral_target,
             .addresses = {{".text", tests::image_base + 0x1000},
                           {".data", tests::image_base + 0x3000}}}};
  for (const std::string& bytes : objects)
    ASSERT_TRUE(link.add(link.open("x.o", bytes, &generic_coff)));
  link.lay_out();
  std::vector<std::pair<qiv_vma, qiv_size>> pieces;
  for (const qiv_file& input : link.context.inputs()) {
    for (const qiv_section* section : {input.first_section, input.first_section->next}) {
      pieces.emplace_back(qiv_output_address(*section), section->size);
    }
  }
  const std::string ours = link.finish().value();
  const std::string theirs = tests::link_image(objects, {"/filealign:4096"});
  for (const auto& [address, size] : pieces) {
    // An empty piece would match anything, hence the check on its size. Our output is indexed by
    // the address itself. In the other image a file alignment of 4096 makes the file offset equal
    // to the address less the image base.
    EXPECT_NE(size, 0U);
    EXPECT_EQ(to_hex(ours.substr(address, size)),
              to_hex(theirs.substr(address - tests::image_base, size)));
  }
}

TEST(GenericOutput, RelocationOrdersNeedAHowtoAndAWrittenSymbol) {
  // The first order asks for a relocation kind that the neutral target does not describe and fails
  // without an event. The second has a usable kind but names a symbol that was not written, which
  // is also reported as unattached.
  for (const link_order_reloc reloc :
       {link_order_reloc{QIV_RELOC_16, nullptr, "_a"}, {QIV_RELOC_32, nullptr, "_unknown"}}) {
    Link link{neutral_link(true)};
    ASSERT_TRUE(link.add(neutral_object("a.o", {{{".data"}}, {{"_a", ".data"}}})));
    link.lay_out();
    link.append_order(".data", link_order_type::symbol_reloc, 4).reloc = reloc;
    EXPECT_FALSE(link.final_link());
    EXPECT_EQ(qiv_get_error(), qiv_error::bad_value);
    EXPECT_EQ(link.events, reloc.code == QIV_RELOC_32 ? Lines{"unattached _unknown"} : Lines{});
  }
}

TEST(GenericOutput, Fills) {
  Link link{neutral_link()};
  ASSERT_TRUE(link.add(neutral_object("a.o", {{{".text", tests::code_flags}, {".data"}}})));
  link.lay_out();
  // A pattern is repeated or cut to the size of its order: 5 bytes of "ab" give "ababa" and 2
  // bytes of "xyz" give "xy". Without a pattern, code is filled with 0x90 and data with zero.
  link.append_order(".text", link_order_type::data, 5).pattern = util::as_bytes("ab");
  link.append_order(".text", link_order_type::data, 2).pattern = util::as_bytes("xyz");
  link.append_order(".text", link_order_type::data, 1);
  link.append_order(".data", link_order_type::data, 1);
  // The orders fill 5 + 2 + 1 = 8 bytes of .text, so .data is placed directly behind them and the
  // output has no gap.
  link.output().last_section->vma = 8;
  EXPECT_EQ(link.finish(), "ababaxy\x90" + zeros(1));
}

TEST(GenericOutput, StripsAndDiscardsSymbols) {
  using strip = link_strip_mode;
  using discard = link_discard_mode;
  // Flags and sections decide what survives. KEEP outlasts every mode below, KEEP_POSITION writes
  // a global among the locals instead of after them, and "dropped" goes with its excluded section.
  // The two names starting with L count as local labels, and merged_labels removes only the one in
  // the MERGE section.
  const ObjectSpec spec{
      {{".text"}, {".str", tests::data_flags | QIV_SECTION_MERGE}, {".gone", QIV_SECTION_EXCLUDE}},
      {{"global", ".text"},
       {"placed", ".text", 0, QIV_SYMBOL_GLOBAL | QIV_SYMBOL_KEEP_POSITION},
       {"local", ".text", 0, QIV_SYMBOL_LOCAL},
       {"Label", ".text", 0, QIV_SYMBOL_LOCAL},
       {"Lstring", ".str", 0, QIV_SYMBOL_LOCAL},
       {"dropped", ".gone", 0, QIV_SYMBOL_LOCAL},
       {"stab", "*ABS*", 0, QIV_SYMBOL_DEBUGGING},
       {"kept", ".text", 0, QIV_SYMBOL_LOCAL | QIV_SYMBOL_KEEP}}};
  const std::tuple<strip, discard, Lines> cases[] = {
      {strip::none,
       discard::none,
       {"placed", "local", "Label", "Lstring", "stab", "kept", "global"}},
      {strip::debugging, discard::merged_labels, {"placed", "local", "Label", "kept", "global"}},
      {strip::none, discard::local_labels, {"placed", "local", "stab", "kept", "global"}},
      {strip::none, discard::all, {"placed", "stab", "kept", "global"}},
      {strip::all_but_kept, discard::none, {"Label", "kept", "global"}},
      {strip::all, discard::none, {"kept"}},
  };
  // Taken by value, since the file symbol is inserted into the expected names below.
  for (auto [strip_mode, discard_mode, expected] : cases) {
    Link link{neutral_link()};
    link.context.strip_mode = strip_mode;
    link.context.discard_mode = discard_mode;
    // This set matters only under all_but_kept. strip::all drops "global" although it is listed,
    // and "kept" survives through its flag rather than its name.
    link.context.kept_names = link.name_set({"Label", "global"});
    ASSERT_TRUE(link.add(neutral_object("a.o", spec)));
    link.lay_out();
    // Set after lay_out, once the output section exists. It makes the input's file name come out
    // as a symbol ahead of its own symbols.
    link.context.file_symbol_section = link.output().first_section;
    ASSERT_TRUE(link.final_link());
    expected.insert(expected.begin(), "a.o");
    EXPECT_EQ(output_names(link), expected);
  }
}

// As another format's linker would have it done.
TEST(GenericOutput, TheDefaultOrderSettlesAForeignInputsSymbolsItself) {
  for (const bool relocatable : {false, true}) {
    tests::LibraryReports reports;
    Link link{neutral_link(relocatable)};
    ASSERT_TRUE(link.add(
        neutral_object("a.o", {{{".data", tests::data_flags, zeros(4), {{0, QIV_RELOC_32, "_b"}}}},
                               {{"_b", "*ABS*", 0x41424344}, reference("_b")}})));
    link.lay_out();
    qiv_section& data = *link.output().first_section;
    // The call is made directly, with no final link before it to settle symbols, so the relocation
    // against _b has to be resolved from the input itself. The relocatable case is refused and
    // only reported.
    ASSERT_EQ(_qiv_default_link_order(link.output(), link.context, data, *data.map_head),
              !relocatable);
    if (relocatable) {
      EXPECT_THAT(
          reports.take(),
          ElementsAre("attempt to do relocatable link with neutral input and neutral output"));
    } else {
      // With the order list emptied, finish has nothing of its own to write here, so the bytes
      // must come from the direct call. 0x41424344 stored low byte first reads "DCBA".
      data.map_head = nullptr;
      EXPECT_EQ(link.finish(), "DCBA");
    }
  }
}

// Archives of real objects, which the generic linker is made to handle.
class ArchiveSearch : public ArchiveTest {
 protected:
  // The member's data is its own name, so a linked image spells out which members were taken and
  // in what order.
  qiv_file* part(const std::string& name, const std::vector<SymbolSpec>& symbols) {
    return input(name, tests::build_object({{{".data", tests::data_flags, name}}, symbols}));
  }

  // main.o has to be added first, because the archive is searched for the symbols wanted at that
  // moment.
  bool search(const std::vector<SymbolSpec>& wanted, const std::string& archive) {
    return link.add(neutral_object("main.o", {{}, wanted})) &&
           link.add(link.open("lib.a", archive, &generic_coff_));
  }

  // Stands before link so that it is destroyed after it, as the files opened there point to this
  // target.
  const qiv_target generic_coff_ = with_generic_linker(tests::target_named("pe-i386"));
  Link link{neutral_link()};
};

TEST_F(ArchiveSearch, GoesRoundUntilNothingNewIsWanted) {
  // Each needed member stands before the one that asks for it, so one walk through the archive
  // takes only one of them. a.o comes first, then b.o for _b, then w.o once b.o's strong reference
  // joins the weak one from main.o. u.o stays out because a weak reference does not call for a
  // member.
  const std::string archive = archive_of({
      part("w.o", {{"_weak", ".data"}}),
      part("u.o", {{"_unused", ".data"}, {"_faint", ".data"}}),
      part("b.o", {{"_b", ".data"}, reference("_weak")}),
      part("a.o", {{"_a1", ".data"}, {"_a2", ".data"}, reference("_b")}),
  });
  ASSERT_TRUE(search({reference("_a2"), reference("_a1"), reference("_weak", QIV_SYMBOL_WEAK),
                      reference("_faint", QIV_SYMBOL_WEAK)},
                     archive));
  // main.o asks for _a2 first, yet a.o is taken for _a1: the search follows the archive's order of
  // names. By the time it gets to _a2 the member is already loaded.
  EXPECT_THAT(link.events,
              ElementsAre("member a.o for _a1", "member b.o for _b", "member w.o for _weak"));
  std::string image = link.finish().value();
  std::erase(image, '\0');
  EXPECT_EQ(image, "a.ob.ow.o");
}

TEST_F(ArchiveSearch, TakesACommonSymbolWithoutItsMember) {
  // Entered by hand, this wanted symbol belongs to no input file. There is then no file to hold a
  // common for it, so f.o itself is loaded.
  qiv_link_hash_entry& forced = *qiv_link_hash_lookup(link.context.symbol_table, "_forced",
                                                      qiv_lookup::create, link_follow::no);
  forced.kind = qiv_link_hash_type::undefined;
  const std::string archive =
      archive_of({part("c.o", {{"_new", "*COM*", 6}, {"_grown", "*COM*", 40}}),
                  part("d.o", {{"_defined", ".data"}}), part("f.o", {{"_forced", "*COM*", 2}})});
  ASSERT_TRUE(
      search({reference("_new"), {"_grown", "*COM*", 4}, {"_defined", "*COM*", 4}}, archive));
  EXPECT_THAT(link.events,
              ElementsAre("member d.o for _defined", "common _defined meets a definition in d.o",
                          "member f.o for _forced"));
  // c.o is not loaded: _new becomes a common owned by main.o, the file that wanted it, and _grown
  // rises from 4 to 40. Size 6 rounds up to 8, which gives alignment power 3. A real definition
  // does bring in its member, as d.o shows.
  EXPECT_EQ(link.entry("_new")->common_size, 6U);
  EXPECT_EQ(link.entry("_new")->common_info.alignment_power, 3U);
  EXPECT_EQ(link.entry("_new")->common_info.section->owner->name, "main.o");
  EXPECT_EQ(link.entry("_grown")->common_size, 40U);
}

TEST_F(ArchiveSearch, AsksForAnImportUnderItsPlainName) {
  ASSERT_TRUE(link.add(neutral_object("main.o", {{}, {reference("_f")}})));
  qiv_file& archive = link.open("lib.a", archive_of({part("i.o", {{"__imp__f", ".data"}})}));
  // Refusing every candidate reveals whether the search asked about one. The first call succeeds
  // because __imp__f matches nothing wanted. With the retry on, the name without __imp_ is _f, so
  // the check is reached and the call fails.
  const archive_member_check refuse = [](auto&, auto&, auto&, auto) {
    return archive_member_verdict::failed;
  };
  EXPECT_TRUE(_qiv_generic_link_add_archive_symbols(archive, link.context, refuse));
  link.context.import_prefix_retry = true;
  EXPECT_FALSE(_qiv_generic_link_add_archive_symbols(archive, link.context, refuse));
}

TEST_F(ArchiveSearch, ComesBackToAnImportThatALaterMemberWants) {
  ASSERT_TRUE(link.add(neutral_object("main.o", {{}, {reference("_a")}})));
  const std::string bytes = archive_of(
      {part("i.o", {{"__imp__f", ".data"}}), part("a.o", {{"_a", ".data"}, reference("_f")})});
  // When the search first passes i.o, _f is not wanted yet, and a.o brings that reference in
  // afterwards. The failure expected below can only come from returning to __imp__f on a later
  // walk, so a name passed over once must not be crossed off.
  const archive_member_check refuse_import = [](auto& member, auto& context, auto& entry,
                                                auto name) {
    return name == "__imp__f" ? archive_member_verdict::failed
                              : generic_archive_member_needed(member, context, entry, name);
  };
  link.context.import_prefix_retry = true;
  EXPECT_FALSE(_qiv_generic_link_add_archive_symbols(link.open("lib.a", bytes, &generic_coff_),
                                                     link.context, refuse_import));
  EXPECT_THAT(link.events, ElementsAre("member a.o for _a"));
}

TEST_F(ArchiveSearch, OnlyAnEmptyArchiveNeedsNoMap) {
  EXPECT_TRUE(search({}, archive_of({})));
  // The search finds members through the map, so an archive that has a member but no map is an
  // error, while one without members has nothing to look up.
  EXPECT_FALSE(search({}, archive_of({part("a.o", {})}, {.map = false})));
  EXPECT_EQ(qiv_get_error(), qiv_error::no_armap);
  EXPECT_FALSE(_qiv_generic_link_add_symbols(*tests::open_bytes("text"), link.context));
  EXPECT_EQ(qiv_get_error(), qiv_error::wrong_format);
}

}  // namespace
}  // namespace qiv
