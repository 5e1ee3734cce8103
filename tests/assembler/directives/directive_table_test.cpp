// The index of short directive names must answer as the hash table behind it does.

#include "assembler/directives/directive_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "assembler/debug/call_frames.h"
#include "assembler/debug_info_hooks.h"
#include "assembler/directives/standard_directives.h"
#include "assembler/format_hooks.h"
#include "assembler/settings_count.h"
#include "assembler/target_hooks.h"

namespace tests {
namespace {

// Gathers the names of all rows in the four tables, as strings of their own that the tests can cut
// and change.
std::vector<std::string> row_names() {
  std::vector<std::string> names;
  for (const kel::pseudo_op_table table :
       {kel::i386_directive_table(), kel::coff_directive_table(), kel::standard_directive_table(),
        kel::cfi_directive_table()}) {
    for (const kel::pseudo_op_entry& row : table) names.emplace_back(row.name);
  }
  return names;
}

// Compares the pointers that the two look-ups return, so both must give the very same row, or both
// null; a row with equal contents elsewhere would not do.
void expect_same_answer(const std::string& name) {
  EXPECT_EQ(kel::pseudo_op_find(name), kel::pseudo_op_find_in_hash_table(name))
      << '"' << name << '"';
}

class DirectiveTable : public testing::Test {
 protected:
  // Runs once for the whole suite, so the tests share one set of tables, and rows that a test
  // inserts stay for those that run after it.
  static void SetUpTestSuite() { kel::pseudo_op_tables_begin(); }
};

TEST_F(DirectiveTable, IndexAgreesOnEveryNameAndItsNeighbours) {
  // Near misses of real names, by one character more or less, by case or by dots. The last one
  // needs its explicit length, or the string would end at the zero byte inside it.
  const std::vector<std::string> extra = {"",
                                          "b",
                                          "by",
                                          "byt",
                                          "bytes",
                                          "long1",
                                          "loc ",
                                          "uleb128",
                                          "uleb1280",
                                          "sleb12",
                                          "ABORT",
                                          "abort",
                                          ".mri",
                                          "..mri",
                                          "mri",
                                          "section",
                                          "sectio",
                                          "secrel32",
                                          "secrel3",
                                          "cfi_startproc",
                                          std::string("lo\0g", 4)};
  std::vector<std::string> names = row_names();
  names.insert(names.end(), extra.begin(), extra.end());
  for (const std::string& name : names) {
    // Tries every prefix, the name itself and the name with an "x" behind it. For "byte" these are
    // the empty name, "b", "by", "byt", "byte" and "bytex".
    for (size_t length = 0; length <= name.size() + 1; ++length) {
      expect_same_answer((name + "x").substr(0, length));
    }
    std::string upper = name;
    // The cast is needed because std::toupper is undefined for a negative char other than EOF.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    expect_same_answer(upper);
  }
  // Agreement alone would also hold if both look-ups found nothing, so one hit and one miss are
  // fixed here.
  EXPECT_NE(kel::pseudo_op_find("byte"), nullptr);
  EXPECT_EQ(kel::pseudo_op_find("bytes"), nullptr);
}

// Random names near real ones: a row's name with one character changed, cut or lengthened.
TEST_F(DirectiveTable, IndexAgreesOnRandomNames) {
  const std::vector<std::string> names = row_names();
  // The last character lies outside ASCII and is negative where char is signed, which would show
  // in an index computed from it.
  const std::string alphabet = "abcdefghilmnoprstuwxy0123456789._\x80";
  // The fixed seed repeats the same names in each run with the same library, so a failure can be
  // reproduced.
  std::mt19937 random{20261229};
  // Gives a position from 0 to count - 1. The count must not be 0, since count - 1 would wrap
  // around; hence the test for an empty name below.
  const auto pick = [&random](size_t count) {
    return std::uniform_int_distribution<size_t>{0, count - 1}(random);
  };
  for (int round = 0; round < 20000; ++round) {
    std::string name = names[pick(names.size())];
    switch (pick(4)) {
      case 0:
        if (!name.empty()) name[pick(name.size())] = alphabet[pick(alphabet.size())];
        break;
      // The + 1 lets the new length be anything from 0 to the full size, so the name may also
      // become empty or stay whole.
      case 1: name.resize(pick(name.size() + 1)); break;
      case 2: name += alphabet[pick(alphabet.size())]; break;
      default:
        // A wholly random name of 0 to 10 characters.
        name.clear();
        for (size_t length = pick(11); length > 0; --length)
          name += alphabet[pick(alphabet.size())];
    }
    expect_same_answer(name);
  }
}

// The searches and collisions that the statistics print.
std::pair<uint64_t, uint64_t> search_counts() {
  char* text = nullptr;
  size_t size = 0;
  std::FILE* stream = open_memstream(&text, &size);
  kel::read_print_statistics(stream);
  // Closing comes before the text is read, because open_memstream sets the pointer and the size
  // only at a flush or close. The buffer is then the caller's to free.
  std::fclose(stream);
  const std::string printed{text, size};
  std::free(text);
  const auto number_before = [&printed](const std::string& word) {
    // Finds the first place where the word follows a blank, then goes back to the tab before it.
    // From "\t12 searches" it reads 12.
    const size_t end = printed.find(" " + word);
    return std::stoull(printed.substr(printed.rfind('\t', end) + 1));
  };
  return {number_before("searches"), number_before("collisions")};
}

// Whichever way a name is found, it counts as one search with the same collisions.
TEST_F(DirectiveTable, StatisticsCountSearchesOfTheIndexAsTheTableSearches) {
  for (const std::string& name : row_names()) {
    // The rounds repeat each name, so that a find that was made before must count just as the
    // first one did.
    for (int round = 0; round < 3; ++round) {
      // Three readings enclose the two look-ups: from the first to the second lies the hash
      // table's search, from the second to the third the index's. Only differences are compared,
      // so the searches of earlier tests do not matter.
      const auto before = search_counts();
      kel::pseudo_op_find_in_hash_table(name);
      const auto middle = search_counts();
      kel::pseudo_op_find(name);
      const auto after = search_counts();
      EXPECT_EQ(after.first - middle.first, 1u) << name;
      // The number of collisions depends on the table's layout, so it is measured on the direct
      // search and not written down.
      EXPECT_EQ(after.second - middle.second, middle.second - before.second) << name;
    }
  }
}

void handler_of_late_rows(int) {}

// A table entered after the first search is found too, and a short name that it is the first to
// hold comes from it.
TEST_F(DirectiveTable, IndexFollowsALateTable) {
  // Static, because finds return pointers to these very rows, which stay in the tables after the
  // test has ended.
  static constexpr kel::pseudo_op_entry late[] = {{"latebyte", handler_of_late_rows, 7},
                                                  {"byte", handler_of_late_rows, 8}};
  const kel::pseudo_op_entry* byte = kel::pseudo_op_find("byte");
  // This miss comes before the insertion on purpose: the same name must be found afterwards, so an
  // earlier miss may not be remembered past it.
  ASSERT_EQ(kel::pseudo_op_find("latebyte"), nullptr);
  kel::pseudo_op_insert(late);
  EXPECT_EQ(kel::pseudo_op_find("latebyte"), &late[0]);
  // The row that held "byte" first keeps the name; the late row with the argument 8 does not
  // replace it.
  EXPECT_EQ(kel::pseudo_op_find("byte"), byte);
  expect_same_answer("latebyte");
}

// What callers remember of finds stops serving at a new table, and at nothing else.
TEST_F(DirectiveTable, MovesTheSettingsCountAtEachChange) {
  static constexpr kel::pseudo_op_entry later[] = {{"laterword", handler_of_late_rows, 9}};
  // A first search may have work to do that later ones do not, so one is made before the count is
  // read.
  kel::pseudo_op_find("byte");
  const uint64_t before = kel::SettingsCount::now();
  kel::pseudo_op_find("byte");
  // A name that is not found must leave the count alone as well as one that is.
  kel::pseudo_op_find("laterword");
  EXPECT_EQ(kel::SettingsCount::now(), before);
  kel::pseudo_op_insert(later);
  // Only a change is asked for, not a step of one.
  EXPECT_NE(kel::SettingsCount::now(), before);
  EXPECT_EQ(kel::pseudo_op_find("laterword"), &later[0]);
}

}  // namespace
}  // namespace tests
