/*
 * Exercises the core of the library without compiling or linking anything: sections, symbols,
 * string tables and hash tables. Each test that needs a file gets its own bare one, so no section
 * or symbol made in one test is there for the next. Steps within a test do depend on each other:
 * names are added until tables grow, and the first write of contents changes which later calls are
 * allowed. Errors are compared by code where the reason for a refusal matters.
 */
#include <gtest/gtest.h>

#include "object-library/core/string_table.h"
#include "object-library/io/file_io.h"
#include "tests/object-library/core/bare_file.h"
#include "tests/support/hex.h"

namespace qiv {
namespace {

using util::as_bytes;

TEST(Sections, NamesakesStayFindableWhileTheTableGrows) {
  const OwnedFile file = bare_file(qiv_direction::write);
  qiv_section* first = qiv_make_section_old_way(*file, ".text");
  // The old way hands back the section that already has the name, whereas qiv_make_section refuses
  // a name in use and also a standard name such as "*ABS*".
  EXPECT_EQ(qiv_make_section_old_way(*file, ".text"), first);
  EXPECT_EQ(qiv_make_section(*file, ".text"), nullptr);
  EXPECT_EQ(qiv_make_section(*file, "*ABS*"), nullptr);
  qiv_section* second =
      qiv_make_section_anyway_with_flags(*file, ".text", QIV_SECTION_LINKER_CREATED);
  for (int i = 0; i < 200; ++i) {
    // Unique names are numbered from 1, so 200 rounds end at ".text.200". The additions make the
    // name table grow while two entries share the plain name ".text".
    qiv_make_section(*file, *qiv_copy_string(*file, qiv_get_unique_section_name(*file, ".text")));
  }
  EXPECT_EQ(file->last_section->name, ".text.200");
  EXPECT_EQ(qiv_get_section_by_name(*file, ".text"), first);
  // The lookup for linker sections passes over the first namesake, which lacks the linker-created
  // flag.
  EXPECT_EQ(qiv_get_linker_section(*file, ".text"), second);

  // Renaming must take the entry out from under its old name. Were it left there, the last lookup
  // would still find the first section instead of the second.
  qiv_rename_section(*first, ".renamed");
  EXPECT_EQ(qiv_get_section_by_name(*file, ".renamed"), first);
  EXPECT_EQ(qiv_get_section_by_name(*file, ".text"), second);
}

TEST(Sections, NothingIsLeftOfAFailedHookOrOfAClosedFile) {
  // The hook for new sections fails in this target, so the section is given up after its creation
  // has begun. Its name must not stay findable.
  static constexpr qiv_target refusing{._new_section_hook = _qiv_stub_invalid};
  const OwnedFile file = bare_file(qiv_direction::write, refusing);
  EXPECT_EQ(qiv_make_section(*file, "half"), nullptr);
  EXPECT_EQ(qiv_get_section_by_name(*file, "half"), nullptr);

  const qiv_symbol* standard = qiv_absolute_section.symbol;
  OwnedFile lender = bare_file(qiv_direction::write);
  // Using "*ABS*" in a file gives the shared absolute section a symbol owned by that file. Closing
  // the file has to put the standard symbol back, or the shared section would point into freed
  // memory.
  EXPECT_EQ(qiv_make_section_old_way(*lender, "*ABS*")->symbol->owner, lender.get());
  lender.reset();
  EXPECT_EQ(qiv_absolute_section.symbol, standard);
}

TEST(Sections, ContentsStayWithinTheSizeAndFreezeTheLayout) {
  const OwnedFile file = bare_file(qiv_direction::write);
  // The error code is read only after a failure, since a success need not reset what an earlier
  // call left behind.
  const auto error_of = [](bool succeeded) {
    return succeeded ? qiv_error::no_error : qiv_get_error();
  };
  qiv_section& bss = *qiv_make_section(*file, ".bss");
  qiv_section& data = *qiv_make_section_with_flags(*file, ".data", QIV_SECTION_HAS_CONTENTS);
  qiv_set_section_size(data, 10);

  const Bytes two = as_bytes("ab");
  EXPECT_EQ(error_of(qiv_set_section_contents(*file, bss, two)), qiv_error::no_contents);
  // Two bytes at offset 9 would end at 11 in a section of 10. With UINT64_MAX as the offset, the
  // sum wraps round to 1, so a check that simply added the two would let it through.
  EXPECT_EQ(error_of(qiv_set_section_contents(*file, data, two, 9)), qiv_error::bad_value);
  EXPECT_EQ(error_of(qiv_set_section_contents(*file, data, two, UINT64_MAX)), qiv_error::bad_value);
  EXPECT_TRUE(qiv_set_section_contents(*file, data, two, 8));
  // The write of two bytes at offset 8 ended exactly at 10 and succeeded. From then on positions
  // in the file are settled, and neither a new size nor a new section is accepted.
  EXPECT_EQ(error_of(qiv_set_section_size(bss, 1)), qiv_error::invalid_operation);
  EXPECT_EQ(qiv_make_section(*file, "late"), nullptr);

  std::array<uint8_t, 3> bytes{};
  EXPECT_EQ(error_of(qiv_get_section_contents(*file, data, bytes, 8)), qiv_error::bad_value);
  // Bytes 7 to 9 are read: the first was not written and comes back as zero, the others are "ab".
  EXPECT_TRUE(qiv_get_section_contents(*file, data, bytes, 7));
  EXPECT_EQ(tests::to_hex(bytes), "00 61 62");
}

TEST(Symbols, ClassLetters) {
  constexpr auto contents = QIV_SECTION_HAS_CONTENTS;
  // Capitals stand for global symbols and small letters for local ones. ".idata$5" counts as
  // import data but ".idatax" does not, so its debugging flag decides. Weak wins over global and
  // gives 'W', while an undefined weak object gives 'v'. A symbol that is neither local, global
  // nor weak gets '?'.
  const struct {
    const char* section;
    qiv_section_flags section_flags;
    qiv_symbol_flags flags;
    char letter;
  } cases[] = {
      {".text", QIV_SECTION_CODE, QIV_SYMBOL_GLOBAL, 'T'},
      {".rdata", QIV_SECTION_DATA | QIV_SECTION_READONLY, QIV_SYMBOL_LOCAL, 'r'},
      {".bss", {}, QIV_SYMBOL_LOCAL, 'b'},
      {".idata$5", QIV_SECTION_DATA, QIV_SYMBOL_GLOBAL, 'I'},
      {".idatax", contents | QIV_SECTION_DEBUGGING, QIV_SYMBOL_LOCAL, 'N'},
      {".data", contents, QIV_SYMBOL_WEAK | QIV_SYMBOL_GLOBAL, 'W'},
      {".data", contents, {}, '?'},
      {"*UND*", {}, QIV_SYMBOL_WEAK | QIV_SYMBOL_OBJECT, 'v'},
      {"*ABS*", {}, QIV_SYMBOL_GLOBAL, 'A'},
  };
  const OwnedFile file = bare_file(qiv_direction::write);
  for (const auto& c : cases) {
    // Names repeat and include standard ones, which qiv_make_section would refuse. The flags are
    // therefore set afresh for each case.
    qiv_section* section = qiv_make_section_old_way(*file, c.section);
    section->flags = c.section_flags;
    EXPECT_EQ(qiv_decode_symclass({.flags = c.flags, .section = section}), c.letter) << c.section;
  }
  testing::internal::CaptureStdout();
  qiv_print_symbol_vandf(*file, stdout,
                         {.value = 0x12, .flags = QIV_SYMBOL_GLOBAL | QIV_SYMBOL_FUNCTION});
  // The value takes eight digits, then come seven columns of flags: 'g' is in the first and 'F' in
  // the last.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "00000012 g     F");
}

TEST(StringTable, SharesOnlyHashedStringsAndChecksLengthPrefixes) {
  const OwnedFile file = bare_file(qiv_direction::write);
  auto strings = _qiv_xcoff_stringtab_init();
  // Offsets point behind the two-byte length prefix. The first "abc" takes 2 + 3 + 1 bytes, so the
  // unhashed copy starts at 6 and its text at 8. The third call finds the hashed one again at 2.
  EXPECT_EQ(_qiv_stringtab_add(*strings, "abc", true, true), 2U);
  EXPECT_EQ(_qiv_stringtab_add(*strings, "abc", false, false), 8U);
  EXPECT_EQ(_qiv_stringtab_add(*strings, "abc", true, false), 2U);
  ASSERT_TRUE(_qiv_stringtab_emit(*file, *strings));
  EXPECT_EQ(tests::to_hex(*qiv_read_block(*file, 0, 12)), "04 00 61 62 63 00 04 00 61 62 63 00");

  // With its terminator the string has 0x10000 bytes, one more than a two-byte prefix can express.
  // The failure shows when the table is emitted, not when the string is added.
  _qiv_stringtab_add(*strings, std::string(0xffff, 'x'), true, true);
  EXPECT_FALSE(_qiv_stringtab_emit(*file, *strings));
}

TEST(HashTables, GrowAtThreeQuarters) {
  qiv_hash_table table;
  ASSERT_TRUE(qiv_hash_table_init(table, qiv_hash_newfunc));
  for (uint32_t count = 1; count <= 3070; ++count) {
    qiv_hash_lookup(table, std::to_string(count), qiv_lookup::create_copy);
    // Three quarters of 4051 is 3038.25 and of 4093 is 3069.75, so entries 3039 and 3070 are the
    // ones that trigger growth.
    ASSERT_EQ(table.buckets.size(), count < 3039 ? 4051U : count < 3070 ? 4093U : 8191U);
  }
  // After two growths each entry must still be reached through its own key, and at the same
  // address.
  EXPECT_TRUE(qiv_hash_traverse(
      table, [&](qiv_hash_entry& entry) { return qiv_hash_lookup(table, entry.key) == &entry; }));
  // A request above the largest size is cut down to it, and one that equals a listed size moves on
  // to the next.
  EXPECT_EQ(qiv_hash_set_default_size(10'000'000), 8388593U);
  EXPECT_EQ(qiv_hash_set_default_size(4051), 4093U);
}

}  // namespace
}  // namespace qiv
