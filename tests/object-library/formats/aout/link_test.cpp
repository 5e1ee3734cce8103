// The a.out linker, and a.out inputs in links to the other formats.

#include <random>

#include "tests/object-library/archive/archive_fixture.h"
#include "tests/object-library/formats/aout/aout_fixture.h"
#include "tests/support/link_driver.h"

namespace qiv {
namespace {

using namespace tests;

// Its text calls _f and refers to its own data; its data holds the distances to _f and to its own
// text, and the addresses of a common symbol and a weak reference.
const AoutFile main_object{
    .text = words({0xfffffffc, 8 + 4}),
    .data = words({0 - 12U, 0 - 16U, 2, 0}),
    .symbols = {{"_main", 0x05}, {"_f", 0x01}, {"_c", 0x01, 4}, {"_w", 0x0d}, {"mine", 0x06, 12}},
    .text_relocs = {{0, 1, extern_disp32}, {4, 6, local32}},
    .data_relocs = {{0, 1, extern_disp32},
                    {4, 4, local_disp32},
                    {8, 2, extern32},
                    {12, 3, extern32}},
};

// Without data, its bss starts at 8, right behind the text, and that is what the second word
// refers to. In the linked image it becomes 0x1030. The call to _g turns from -4 into 0x1014 -
// 0x1008 - 4 = 8.
const AoutFile f_object{.text = words({0xfffffffc, 8}),
                        .bss = 8,
                        .symbols = {{"_f", 0x05}, {"_g", 0x01}},
                        .text_relocs = {{0, 1, extern_disp32}, {4, 8, local32}}};

// The symbol is at 4 and not at the start, so that a linker which ignored its value would give a
// wrong distance.
const AoutFile g_object{.text = words({0x11111111, 0x22222222}), .symbols = {{"_g", 0x05, 4}}};

// With the text at 0x1000 in the order main, f, g, the data at 0x1018 and the bss at 0x1028, where
// the common symbol comes first.
const std::string linked_image =
    words({4, 0x101c, 8, 0x1030, 0x11111111, 0x22222222, 0 - 0x14U, 0 - 0x20U, 0x102a, 0});

const LinkOptions executable{.target = "a.out-emx", .base = 0x1000};
const LinkOptions relocatable{.target = "a.out-emx", .relocatable = true};

// Nothing when it fails. The inputs are called "0", "1" and so on.
std::optional<std::string> link_all(Link& link, const std::vector<std::string>& inputs) {
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (!link.add(std::to_string(i), inputs[i])) return std::nullopt;
  }
  return link.finish();
}

// For links that must succeed: a failure throws at the empty optional and ends the test.
std::string linked(const LinkOptions& options, const std::vector<std::string>& inputs) {
  Link link{options};
  return link_all(link, inputs).value();
}

// Text, data and bss of 8 bytes each, so in the file the data starts at 8 and the bss at 0x10. The
// contents do not matter to the tests that use it.
std::string with_symbols(const std::vector<AoutSymbol>& symbols) {
  return AoutFile{.text = "textetc.", .data = "dataetc.", .bss = 8, .symbols = symbols}.bytes();
}

class AoutLink : public ArchiveTest {
 protected:
  // The order of the members is the caller's, which matters to a linker that walks through the
  // archive.
  std::string library(const std::vector<std::pair<std::string, std::string>>& members) {
    std::vector<qiv_file*> files;
    for (const auto& [name, bytes] : members) files.push_back(input(name, bytes));
    return archive_of(files, {.target = &aout_emx_target});
  }
};

TEST_F(AoutLink, SearchesAnArchiveTwice) {
  // _g becomes undefined only when f.o is taken in, and g.o stands before it, so one pass from
  // front to back would miss it. The member w.o defines just _w, and a weak reference does not
  // pull it in.
  const std::string archive = library(
      {{"g.o", g_object.bytes()}, {"w.o", with_symbols({{"_w", 5}})}, {"f.o", f_object.bytes()}});
  EXPECT_EQ(open_archive(archive)->target->name, "a.out-emx");
  for (const bool keep_memory : {false, true}) {
    Link link{executable};
    // The result must not depend on whether the linker keeps the symbols of its inputs in memory
    // or reads them again.
    link.context.keep_input_memory = keep_memory;
    const std::string program = link_all(link, {main_object.bytes(), archive}).value();
    EXPECT_EQ(link.events, (Lines{"member f.o for _f", "member g.o for _g"}));
    EXPECT_EQ(to_hex(program.substr(32, linked_image.size())), to_hex(linked_image));
    // A global symbol is written once, among the symbols of the first input that mentions it. That
    // is why _f stands with those of the main object and _g with those of f.o. The unresolved weak
    // _w keeps the value 0.
    EXPECT_EQ(stored_symbols(program),
              (Lines{"0 04 1000", "_main 05 1000", "_f 05 1008", "_c 09 1028", "_w 0d 0",
                     "mine 06 101c", "f.o 04 1008", "_g 05 1014", "g.o 04 1010"}));
  }
}

TEST_F(AoutLink, ARelocatableLinkFirstGivesTheSameImage) {
  const std::string part = linked(relocatable, {main_object.bytes(), f_object.bytes()});
  // References to _f, now defined, have become references to the text section. Those to _g, _c and
  // _w keep their symbols for the next link.
  EXPECT_EQ(
      describe_relocs(*open_object(part)),
      (Lines{".text+0 DISP32 .text", ".text+4 32 .data", ".text+8 DISP32 _g", ".text+c 32 .bss",
             ".data+0 DISP32 .text", ".data+4 DISP32 .text", ".data+8 32 _c", ".data+c 32 _w"}));

  // A definition takes the place of the common symbol, whose place depends on its file.
  const std::string last = AoutFile{.bss = 8, .symbols = {{"_c", 0x09}}}.bytes();
  const std::string direct =
      linked(executable, {main_object.bytes(), f_object.bytes(), g_object.bytes(), last});
  const std::string staged = linked(executable, {part, g_object.bytes(), last});
  EXPECT_EQ(to_hex(staged.substr(32, linked_image.size())),
            to_hex(direct.substr(32, linked_image.size())));
  // The first four words are the magic and the sizes of text, data and bss. The next, the size of
  // the symbol table, is left out because the staged link has different file symbols.
  EXPECT_EQ(to_hex(staged.substr(0, 16)), to_hex(direct.substr(0, 16)));
}

TEST_F(AoutLink, TheGenericLinkerGivesTheSameImageInEachFormat) {
  const std::string archive = library({{"g.o", g_object.bytes()}, {"f.o", f_object.bytes()}});
  for (const std::string format : {"binary", "srec", "symbolsrec", "tekhex", "ihex"}) {
    SCOPED_TRACE(format);
    const std::string bytes =
        linked({.target = format, .base = 0x1000}, {main_object.bytes(), archive});
    const OwnedFile file = open_object(bytes, &target_named(format));
    EXPECT_EQ(file->target->name, format);
    std::string image;
    for (const qiv_section& section : file->sections()) {
      // The bss has no stored bytes and would not be part of the expected image.
      if (section.name != ".bss") image += section_contents(*file, section.name);
    }
    EXPECT_EQ(to_hex(image), to_hex(linked_image));
    const Lines symbols = describe_symbols(*file);
    const std::string g = format == "tekhex" ? "T _g .text+14" : "A _g *ABS*+1014";
    // Only two of the formats keep symbols: tekhex relative to the section, symbolsrec as an
    // absolute address. In the others the count must be 0, which is what the comparison with false
    // asks for.
    EXPECT_EQ(std::count(symbols.begin(), symbols.end(), g),
              format == "tekhex" || format == "symbolsrec");
  }

  const ObjectBuilder verilog{{}, target_named("verilog")};
  qiv_link_context context;
  // No link can be made to verilog: there is not even a symbol table to start one with, and the
  // final step is refused too.
  EXPECT_EQ(verilog.file().target->_link_hash_table_create(verilog.file()), nullptr);
  EXPECT_FALSE(verilog.file().target->_final_link(verilog.file(), context));
  EXPECT_EQ(qiv_get_error(), qiv_error::invalid_operation);
}

TEST_F(AoutLink, TakesOtherFormatsOnlyInAFinalLink) {
  // The same text and symbol as g_object but in COFF, so the image must come out unchanged.
  const std::string coff = build_object(
      {.sections = {{".text", code_flags, g_object.text}}, .symbols = {{"_g", ".text", 4}}});
  const std::string program = linked(executable, {main_object.bytes(), f_object.bytes(), coff});
  EXPECT_EQ(to_hex(program.substr(32, linked_image.size())), to_hex(linked_image));

  LibraryReports reports;
  Link link{relocatable};
  EXPECT_FALSE(link_all(link, {f_object.bytes(), coff}));
  // The message names the COFF input, which was the second and is therefore called "1".
  EXPECT_EQ(reports.take(), Lines{"1: relocatable link from pe-i386 to a.out-emx not supported"});
}

// Two inputs, whose text comes to 0 and 8, whose data to 0x10 and 0x18, and whose bss to 0x20 and
// 0x28. In an input the data is at 8 and the bss at 0x10.
TEST_F(AoutLink, SymbolsOfARelocatableLink) {
  // A symbol moves with its section: "d" at 9 is byte 1 of the data and ends at 0x19, while the
  // absolute "a" stays 5. A strong definition replaces a weak one. Elements of a set are all kept,
  // each with its own place. An alias takes the place of its target when that is known. A header
  // repeated with the same debugging symbols shrinks to a single 0xc2 entry; the type numbers 1
  // and 7 do not count as a difference, but the additional "u" does.
  const struct {
    std::vector<AoutSymbol> first, second;
    Lines expected;
  } cases[] = {
      {{},
       {{"t", 0x0f, 1}, {"d", 0x10, 9}, {"b", 0x11, 17}, {"a", 0x0e, 5}},
       {"t 0f 9", "d 10 19", "b 11 29", "a 0e 5"}},
      {{{"d", 0x01}, {"a", 0x01}}, {{"d", 0x10, 9}, {"a", 0x0e, 5}}, {"d 10 19", "a 0e 5"}},
      {{{"x", 0x10, 8}}, {{"x", 0x07, 9}}, {"x 07 19"}},
      {{{"u", 0x0d}, {"c", 0x0d}}, {{"u", 0x01}, {"c", 0x01, 8}}, {"u 01 0", "c 01 8"}},
      {{{"e", 0x69}, {"E", 0x6b, 2}, {"X", 0x6d, 3}}, {}, {"e 69 ffffffff", "E 6b 2", "X 6d 3"}},
      {{{"s", 0x01}, {"s", 0x17, 1}}, {{"s", 0x19, 9}}, {"s 01 0", "s 17 1", "s 19 19"}},
      {{{"i", 0x0b}, {"r", 0x01}}, {{"r", 0x05, 1}}, {"i 05 9", "r 05 9"}},
      {{{"i", 0x01}}, {{"i", 0x0b}, {"r", 0x01}}, {"r 01 0", "i 0b 0", "r 01 0"}},
      {{{"beware", 0x1e}, {"f", 0x01}}, {{"f", 0x05}}, {"beware 1e 0", "f 01 0", "f 05 8"}},
      {{{"h", 0x82}, {"t:(1,2)", 0x80}, {"", 0xa2}},
       {{"h", 0x82},
        {"t:(7,2)", 0x80},
        {"l", 0x04},
        {"", 0xa2},
        {"h", 0x82},
        {"u", 0x80},
        {"", 0xa2},
        {"", 0x44, 2}},
       {"h 82 0", "t:(1,2) 80 0", " a2 0", "h c2 0", "l 04 8", "h 82 0", "u 80 0", " a2 0",
        " 44 a"}},
  };
  for (const auto& [first, second, expected] : cases) {
    Lines symbols =
        stored_symbols(linked(relocatable, {with_symbols(first), with_symbols(second)}));
    // Each link adds a symbol for each input file, at the start of its text. They are the same in
    // all cases and would only clutter the lists.
    std::erase(symbols, "0 04 0");
    std::erase(symbols, "1 04 8");
    EXPECT_EQ(symbols, expected);
  }
}

TEST_F(AoutLink, StripsAndDiscards) {
  // One symbol of each kind: a local label, a plain local, a debugging symbol that merely looks
  // like a label, an element of a set, a global and an undefined one that a relocation uses.
  AoutFile object{.text = "textetc.",
                  .symbols = {{"L1", 4}, {"l", 4}, {"Ls", 0x80}, {"set", 0x14}, {"g", 5}, {"u", 1}},
                  .text_relocs = {{0, 5, extern32}}};
  using strip = link_strip_mode;
  using discard = link_discard_mode;
  const std::tuple<strip, discard, std::string> cases[] = {
      {strip::none, discard::local_labels, "0 l Ls set g u "},
      {strip::debugging, discard::none, "0 L1 l set g u "},
      {strip::none, discard::all, "set g u "},
      {strip::all_but_kept, discard::none, "l g u "},
      {strip::all, discard::none, "u "},
  };
  for (const auto& [strip_mode, discard_mode, expected] : cases) {
    Link link{relocatable};
    link.context.strip_mode = strip_mode;
    link.context.discard_mode = discard_mode;
    // Matters only to the mode that keeps named symbols. There "l" and "g" survive, and "u" as
    // well although it is not listed.
    link.context.kept_names = link.name_set({"l", "g"});
    const std::string bytes = link_all(link, {object.bytes()}).value();
    std::string names;
    for (const std::string& line : stored_symbols(bytes))
      names += line.substr(0, line.find(' ') + 1);
    EXPECT_EQ(names, expected);
    // However much is removed, the relocation must still find "u", at whatever index it has now.
    // That is why "u" is left even when everything is stripped.
    EXPECT_EQ(describe_relocs(*open_object(bytes)), Lines{".text+0 32 u"});
  }
}

TEST_F(AoutLink, WhatPullsAMemberIn) {
  using skip = link_common_skip;
  // An undefined symbol is satisfied by a weak definition, but a common one in the archive just
  // makes it common with that size. Between two commons the larger size wins, 64 over 4. A wanted
  // common pulls in a member for a strong definition, not a weak one, and not when the skip mode
  // covers the section of the definition: text is skipped with "text" but not with "data".
  const struct {
    AoutSymbol wanted, offered;
    skip common_skip;
    bool is_pulled;
    qiv_size common_size;
  } cases[] = {
      {{"x", 1}, {"x", 0x0f}, skip::none, true},
      {{"x", 1}, {"x", 1, 64}, skip::none, false, 64},
      {{"x", 1, 4}, {"x", 1, 64}, skip::none, false, 64},
      {{"x", 1, 64}, {"x", 0x0f}, skip::none, false, 64},
      {{"x", 1, 64}, {"x", 5}, skip::text, false, 64},
      {{"x", 1, 4}, {"x", 5}, skip::data, true},
      {{"x", 1, 64}, {"x", 9, 16}, skip::all, false, 64},
  };
  for (const auto& [wanted, offered, common_skip, is_pulled, common_size] : cases) {
    Link link{executable};
    link.context.common_skip = common_skip;
    ASSERT_TRUE(link.add("a.o", with_symbols({wanted})));
    ASSERT_TRUE(link.add("lib.a", library({{"m.o", with_symbols({offered})}})));
    EXPECT_EQ(link.entry("x")->is_defined(), is_pulled);
    // The size means something only while the symbol is still common, so it is not compared for a
    // member that was pulled in.
    EXPECT_TRUE(is_pulled || link.entry("x")->common_size == common_size);
    // Even 64 bytes of common get an alignment of 8 at most.
    EXPECT_LE(link.entry("x")->common_info.alignment_power, 3U);
  }
}

TEST_F(AoutLink, RelocationOrders) {
  Link link{relocatable};
  ASSERT_TRUE(link.add("f.o", f_object.bytes()));
  // The orders are appended to sections of the output, so these must have been laid out first.
  link.lay_out();
  const auto add = [&](link_order_type type, link_order_reloc reloc) {
    // Each order reserves the four bytes for its relocation, so the three land at 0, 4 and 8 of
    // the data.
    link.append_order(".data", type, 4).reloc = reloc;
  };
  add(link_order_type::symbol_reloc, {QIV_RELOC_32, nullptr, "_g", 7});
  add(link_order_type::section_reloc, {QIV_RELOC_32_PCREL, link.output().first_section});
  // The name is unknown to the link and 0x100 does not fit into 8 bits, so two events follow. The
  // relocation is still written, with index 0, which is the file symbol of f.o.
  add(link_order_type::symbol_reloc, {QIV_RELOC_8, nullptr, "none", 0x100});
  const OwnedFile file = open_object(link.finish().value());
  EXPECT_EQ(describe_relocs(*file), (Lines{".text+0 DISP32 _g", ".text+4 32 .bss", ".data+0 32 _g",
                                           ".data+4 DISP32 .text", ".data+8 8 f.o"}));
  // The addend 7 is stored in the section contents, since this format's relocations have no field
  // for it.
  EXPECT_EQ(section_contents(*file, ".data"), words({7, 0, 0}));
  EXPECT_EQ(link.events, (Lines{"unattached none", "overflow of 8 against none at ?"}));
}

TEST_F(AoutLink, ReportsUndefinedSymbolsAndOverflows) {
  Link link{executable};
  const AoutFile object{.text = words({0, 0}),
                        .symbols = {{"u", 1}, {"f", 5}},
                        .text_relocs = {{0, 0, extern32}, {4, 1, 0x08}, {5, 4, 0x00}}};
  // Undefined symbols and overflows go to the callbacks and do not make the link fail by
  // themselves.
  EXPECT_TRUE(link_all(link, {object.bytes()}));
  // The text is at 0x1000, so an address in it cannot fit into the 8 bits of the second and third
  // relocation. One is reported against the symbol, the other against the section.
  EXPECT_EQ(link.events,
            (Lines{"undefined u at 0(.text+0x0)", "overflow of 8 against f at 0(.text+0x4)",
                   "overflow of 8 against .text at 0(.text+0x5)"}));
}

TEST_F(AoutLink, RefusesDamagedInputs) {
  const auto with_reloc = [](AoutReloc reloc) {
    return AoutFile{.text = "textetc.", .symbols = {{"u", 1}}, .text_relocs = {reloc}}.bytes();
  };
  const std::string unsupported = "0: unsupported relocation type";
  // The first relocation names symbol 1 where only 0 exists, the second a section that there is
  // none for, and the third needs bytes 5 to 8 of an 8-byte text. The lone alias lacks the entry
  // that should name its target. Position 60 is the name of the second symbol: 32 bytes of header,
  // 16 of text and data and 12 for the first symbol. An empty list means that only the error code
  // tells of the failure.
  const std::pair<std::string, Lines> cases[] = {
      {with_reloc({0, 1, extern32}), {}},
      {with_reloc({0, 3, local32}), {}},
      {with_reloc({5, 4, local32}), {}},
      {with_reloc({0, 4, 0x06}), {unsupported}},
      {with_reloc({0, 0, 0x16}), {unsupported}},
      {with_reloc({0, 0, 0x74}), {unsupported}},
      {with_symbols({{"i", 0x0b}}), {}},
      {with_word(with_symbols({{"i", 0x0b}, {"r", 1}}), 60, 99),
       {"0: invalid string offset 99 >= 8"}},
  };
  LibraryReports reports;
  for (const auto& [bytes, messages] : cases) {
    // The same refusal is expected of both kinds of link, since each has its own way through the
    // relocations.
    for (const LinkOptions& options : {executable, relocatable}) {
      Link link{options};
      EXPECT_FALSE(link_all(link, {bytes})) << to_hex(bytes);
      EXPECT_EQ(qiv_get_error(), qiv_error::bad_value);
      EXPECT_EQ(reports.take(), messages);
    }
  }
  {
    // The generic linker has to turn down the unsupported type as well.
    Link generic{{.target = "binary"}};
    EXPECT_FALSE(link_all(generic, {with_reloc({0, 4, 0x06})}));
  }

  const std::string archive = library({{"g.o", g_object.bytes()}});
  Link link{executable};
  EXPECT_FALSE(
      link_all(link, {f_object.bytes(), with_word(archive, archive.find(g_object.text) + 8, 99)}));
  EXPECT_EQ(reports.take(), Lines{"1(g.o): invalid string offset 99 >= 7"});
}

TEST_F(AoutLink, AFullDiskIsAnError) {
  AoutFile object;
  // The symbol table alone comes to 120,000 bytes, more than an ordinary output buffer holds, so
  // that writing has to reach the device during the link.
  for (int i = 0; i < 10000; ++i) object.symbols.push_back({std::to_string(i), 0x01});
  Link link{relocatable};
  const OwnedFile full{qiv_fopen("/dev/full", "a.out-emx", "wb")};
  ASSERT_TRUE(link.add("a.o", object.bytes()) && qiv_set_format(*full, qiv_format::object));
  // The final step is called directly so that it writes to the full device instead of the link's
  // own output.
  EXPECT_FALSE(full->target->_final_link(*full, link.context));
  EXPECT_EQ(qiv_get_error(), qiv_error::system_call);
}

TEST_F(AoutLink, SurvivesRandomDamage) {
  AoutFile object = main_object;
  // Adds the kinds of symbols with special handling. The alias and the warning are each followed
  // by the symbol that they refer to, so the undamaged file is valid.
  object.symbols.insert(object.symbols.end(), {{"h", 0x82},
                                               {"i", 0x0b},
                                               {"_f", 1},
                                               {"w", 0x1e},
                                               {"_g", 1},
                                               {"s", 0x17},
                                               {"", 0xa2},
                                               {"e", 0x69}});
  const std::string sound = object.bytes();
  const LinkOptions options[] = {executable, relocatable, {.target = "symbolsrec"}};
  LibraryReports reports;
  // The fixed seed makes the damage the same in each run, so a failure can be repeated.
  std::mt19937 random{1};
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = sound;
    // The sizes of the images are spared: a large one is sound, and only slow.
    for (int i = 0; i < 3; ++i) {
      // One byte may take any value, the other two stay below 0x20, where they are more likely to
      // form another valid type, index or small offset.
      const auto small_or_any = static_cast<char>(random() % (i == 0 ? 0x100 : 0x20));
      // Skips the first 16 bytes, the magic and the three sizes.
      bytes[16 + random() % (bytes.size() - 16)] = small_or_any;
    }
    Link link{options[round % 3]};
    // The link may succeed or fail. Apart from not crashing, it must only keep the library's
    // internal assertions from being reported.
    link_all(link, {bytes, f_object.bytes()});
    const Lines said = reports.take();
    EXPECT_EQ(std::count(said.begin(), said.end(), "assertion"), 0) << to_hex(bytes);
  }
}

}  // namespace
}  // namespace qiv
