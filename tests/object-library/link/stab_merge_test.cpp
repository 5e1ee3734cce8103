/*
 * Builds small stab sections from a one-line notation, merges them through the link library and
 * reads the output back in that notation, so that a test compares short strings. stabs_of makes
 * raw entries and strings, StabMerge::add hands them to the link as a new object, and written lays
 * out, writes and decodes the result. The fixture's link, state and inputs last for a whole test,
 * so later input is merged against earlier input. written comes after the adds, because it fixes
 * the layout.
 */
#include "object-library/link/stab_merge.h"

#include <sstream>

#include "object-library/debug/stab_names.h"
#include "tests/object-library/link/neutral_format.h"
#include "utility-library/byte_reader.h"
#include "utility-library/byte_writer.h"

namespace qiv {
namespace {

using testing::ElementsAre;

// The search stops at 0 whether or not 0 matches, so a misspelt name yields 0, the type of a unit
// header.
uint8_t code_of(std::string_view name) {
  uint8_t code = 255;
  while (code > 0 && stab_type_name(code) != name) --code;
  return code;
}

std::string entry(uint32_t string_index, uint8_t type, uint32_t value = 0) {
  std::array<uint8_t, 12> bytes;
  util::ByteWriter out{bytes};
  out.u32(string_index);
  out.u32(type);
  out.u32(value);
  return std::string{util::as_text(bytes)};
}

struct Stabs {
  std::string entries;
  std::string strings;
};

// Each unit is a list such as "SO:a.c FUN:main FUN:", and gets a header.
Stabs stabs_of(const Lines& units) {
  Stabs stabs;
  for (const std::string& unit : units) {
    Stabs part{"", std::string(1, '\0')};
    std::istringstream words{unit};
    for (std::string word; words >> word;) {
      const size_t colon = word.find(':');
      const std::string text = word.substr(colon + 1);
      part.entries += entry(text.empty() ? 0 : part.strings.size(), code_of(word.substr(0, colon)));
      if (!text.empty()) part.strings += text + '\0';
    }
    // Indices count from the start of the unit's own strings, and the header's value is their
    // length. "SO:a LSYM:int" gives a index 1, int index 3 and the header 7.
    stabs.entries += entry(0, 0, part.strings.size()) + part.entries;
    stabs.strings += part.strings;
  }
  return stabs;
}

class StabMerge : public testing::Test {
 protected:
  struct Input {
    qiv_section* section;
    stab_section_record* record;
  };

  // Returns true with a null record when the library leaves the section alone; false means an
  // error. The input is recorded either way, so inputs follows the order of the calls.
  bool add(const Stabs& stabs) {
    constexpr qiv_section_flags flags = QIV_SECTION_HAS_CONTENTS | QIV_SECTION_DEBUGGING;
    OwnedFile owner = neutral_object(
        "a.o", {{{".stab", flags, stabs.entries}, {".stabstr", flags, stabs.strings}}});
    qiv_file& file = *owner;
    link.add(std::move(owner));
    const auto record =
        _qiv_link_section_stabs(file, state, *file.first_section, *file.last_section, nullptr);
    inputs.push_back({file.first_section, record.value_or(nullptr)});
    return record.has_value();
  }

  // The output in the notation of the input, with any value other than 0 behind "=".
  std::string written() {
    link.lay_out();
    qiv_section& entries = *link.output().first_section;
    qiv_section& strings = *link.output().last_section;
    const qiv_size size = strings.contents_pos = entries.size;
    for (const auto [section, record] : inputs) {
      if (section->size == 0) continue;
      EXPECT_TRUE(
          _qiv_write_section_stabs(link.output(), state, *section, record, section->contents));
    }
    EXPECT_TRUE(_qiv_write_stab_strings(link.output(), state));
    entries.map_head = strings.map_head = nullptr;
    const std::string image = link.finish().value();

    util::ByteReader in{util::as_bytes(image).first(size)};
    // Skips the header's string index, type and other byte. The description then counts the
    // entries behind the header, and the value is the size of the string table.
    in.skip(6);
    EXPECT_EQ(in.u16(), size / 12 - 1);
    EXPECT_EQ(in.u32(), image.size() - size);
    string_table = image.substr(size);
    std::string text;
    while (!in.at_end()) {
      const char* string = &string_table.at(in.u32());
      util::format_to(text, " %s:%s", stab_type_name(in.u32()).value_or("?"), string);
      if (const uint32_t value = in.u32(); value != 0) util::format_to(text, "=%d", value);
    }
    return text.erase(0, 1);
  }

  tests::Link link{neutral_link()};
  stab_merge_state state;
  std::vector<Input> inputs;
  std::string string_table;
};

TEST_F(StabMerge, UnitsShareOneHeaderAndOneTableOfStrings) {
  ASSERT_TRUE(add(stabs_of({"SO:a LSYM:int", "SO:b LSYM:int"})));
  ASSERT_TRUE(add(stabs_of({""})));
  ASSERT_TRUE(add(stabs_of({"SO:c LSYM:int SLINE:"})));
  EXPECT_TRUE(inputs[1].section->flags.has_all(QIV_SECTION_EXCLUDE | QIV_SECTION_KEEP));
  const auto moved = [&](qiv_size offset) {
    return _qiv_stab_section_offset(*inputs[0].section, inputs[0].record, offset);
  };
  // Headers stand at 0 and 36 in the first input. The second one goes, so 36 is deleted and what
  // follows moves down by 12: 56 becomes 44 and the section's end 72 becomes 60.
  EXPECT_THAT((std::array{moved(32), moved(36), moved(56), moved(72)}),
              ElementsAre(32, stab_deleted, 44, 60));
  EXPECT_EQ(written(), "SO:a LSYM:int SO:b LSYM:int SO:c LSYM:int SLINE:");
  EXPECT_EQ(string_table, std::string("\0a\0int\0b\0c\0", 11));
}

// The number behind "=" sums the characters of a header file's strings, without nested header
// files and without the digits after "(": "(1,1" and "(23,1" both give 40 + 44 + 49 = 133. A
// repeat becomes EXCL when name and text agree as well, so two texts with the sum 64 are both
// kept.
struct IncludeCase {
  std::string first, second, merged;
};

// "A" counts 65, "(" 40, "," 44, "1" 49 and the byte 0xff -1.
const IncludeCase include_cases[] = {
    {"BINCL:h LSYM:A EINCL:", "BINCL:h LSYM:A EINCL: SO:x",
     "BINCL:h=65 LSYM:A EINCL: EXCL:h=65 SO:x"},
    {"BINCL:h LSYM:(1,1 EINCL:", "BINCL:h LSYM:(23,1 EINCL:",
     "BINCL:h=133 LSYM:(1,1 EINCL: EXCL:h=133"},
    {"BINCL:h LSYM:A\xff EINCL:",
     "BINCL:h LSYM:\xff"
     "A EINCL:",
     "BINCL:h=64 LSYM:A\xff EINCL: BINCL:h=64 LSYM:\xff"
     "A EINCL:"},
    {"BINCL:h LSYM:A EINCL:", "BINCL:g LSYM:A EINCL:",
     "BINCL:h=65 LSYM:A EINCL: BINCL:g=65 LSYM:A EINCL:"},
    {"BINCL:h BINCL:i LSYM:1 EINCL: LSYM:A EINCL:",
     "BINCL:h EXCL:j BINCL:i LSYM:1 EINCL: LSYM:A EINCL: BINCL:i LSYM:1 EINCL:",
     "BINCL:h=65 BINCL:i=49 LSYM:1 EINCL: LSYM:A EINCL: EXCL:h=65 EXCL:j EXCL:i=49"},
    {"EINCL: BINCL:h LSYM:A", "BINCL:h LSYM:A", "EINCL: BINCL:h=65 LSYM:A EXCL:h=65"},
};

class StabIncludes : public StabMerge, public testing::WithParamInterface<IncludeCase> {};

TEST_P(StabIncludes, AHeaderFileIsKeptOnceForEachFormOfIt) {
  ASSERT_TRUE(add(stabs_of({GetParam().first})));
  ASSERT_TRUE(add(stabs_of({GetParam().second, "SO:last"})));
  EXPECT_EQ(written(), GetParam().merged + " SO:last");
}

INSTANTIATE_TEST_SUITE_P(, StabIncludes, testing::ValuesIn(include_cases));

TEST_F(StabMerge, DeepNestingTakesLinearTime) {
  Stabs deep = stabs_of({"BINCL:h"});
  // The nested header files share the name h and the sum 0, so the second repeats the first and
  // takes the rest with it, which leaves a header, BINCL and EXCL. A new scan to the end at each
  // level would take some 20 billion steps.
  for (int i = 0; i < 200000; ++i) deep.entries += entry(1, code_of("BINCL"));
  ASSERT_TRUE(add(deep));
  EXPECT_EQ(inputs[0].section->size, 3 * 12U);
}

TEST_F(StabMerge, DropsTheEntriesOfDiscardedFunctionsAndVariables) {
  ASSERT_TRUE(add(stabs_of(
      {"FUN:gone SLINE: FUN: FUN:stays STSYM:inner FUN: STSYM:gone LCSYM:stays GSYM:global"})));
  const auto [section, record] = inputs[0];
  // The offsets are those of value fields, 8 bytes into an entry. Entries 4 and 8, counting the
  // header as 0, are the two named "stays". STSYM:inner shares the fate of its function, and
  // GSYM:global is kept whatever this would answer.
  const auto is_deleted = [](qiv_size offset) {
    return offset != 4 * 12 + 8 && offset != 8 * 12 + 8;
  };
  EXPECT_TRUE(_qiv_discard_section_stabs(*section->owner, *section, record, is_deleted));
  EXPECT_FALSE(_qiv_discard_section_stabs(*section->owner, *section, record, is_deleted));
  EXPECT_EQ(_qiv_stab_section_offset(*section, record, 4 * 12), 12U);
  EXPECT_EQ(written(), "FUN:stays STSYM:inner FUN: LCSYM:stays GSYM:global");
}

TEST_F(StabMerge, TheLastStringNeedsNoNul) {
  Stabs unterminated = stabs_of({"BINCL:h LSYM:A"});
  unterminated.strings.pop_back();
  ASSERT_TRUE(add(unterminated));
  EXPECT_EQ(written(), "BINCL:h=65 LSYM:A");
}

TEST_F(StabMerge, RefusesAStringIndexBeyondTheStringsAndLeavesAnOddSizeAlone) {
  tests::LibraryReports reports;
  Stabs stabs = stabs_of({"BINCL:h"});
  EXPECT_TRUE(add({stabs.entries + "x", stabs.strings}));
  EXPECT_EQ(inputs[0].record, nullptr);

  // The strings are three bytes long, so 3 is the first index out of range. The entry stands at 2
  // * 12 = 0x18.
  stabs.entries += entry(3, code_of("LSYM"));
  EXPECT_FALSE(add(stabs));
  EXPECT_EQ(qiv_get_error(), qiv_error::bad_value);
  EXPECT_THAT(reports.take(), ElementsAre("a.o(.stab+0x18): stabs entry has invalid string index"));
}

TEST(StabNames, OnlyThePublishedCodesHaveNames) {
  EXPECT_EQ(stab_type_name(10), "INDR");
  EXPECT_EQ(stab_type_name(100), "SO");
  EXPECT_EQ(stab_type_name(254), "LENG");
  // 256 + 100 would pass for SO if the code were cut to a byte.
  for (const int code : {-1, 0, 9, 11, 255, 256 + 100}) EXPECT_FALSE(stab_type_name(code));
}

}  // namespace
}  // namespace qiv
