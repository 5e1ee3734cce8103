// The parts of the symbol code that no source text can show: the records, the list and the dumps.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "assembler/expressions/parser.h"
#include "assembler/fragments/subsection.h"
#include "assembler/symbols/dump.h"
#include "assembler/symbols/labels.h"
#include "assembler/symbols/numbered_labels.h"
#include "assembler/symbols/resolution.h"
#include "assembler/symbols/symbol_list.h"
#include "assembler/symbols/symbol_table.h"
#include "tests/assembler/started_assembler.h"
#include "utility-library/scoped_value.h"

namespace kel {
namespace {

// The assembler is started once for the suite and its tables are global, so symbols and bytes made
// by one test are still there in the next. A test that needs a fresh symbol must use a name that
// no other test has taken.
class Symbols : public testing::Test {
 protected:
  static void SetUpTestSuite() { start_assembler_for_tests(); }
};

// What `print` writes, with "@" for each address in memory.
std::string printed(const auto& print) {
  // open_memstream sets text and size when the stream is flushed or closed, so the text is read
  // only after fclose. The buffer belongs to the caller, who frees it once the result is copied.
  char* text = nullptr;
  size_t size = 0;
  std::FILE* stream = open_memstream(&text, &size);
  print(stream);
  std::fclose(stream);
  // Only a blank with exactly eight hex digits behind it counts as an address: the 2a in "constant
  // 2a" is too short and stays. A value of eight digits would be replaced as well.
  const std::string result = std::regex_replace(text, std::regex{" [0-9a-f]{8}\\b"}, " @");
  std::free(text);
  return result;
}

std::string dump(const expression& expr) {
  return printed([&](std::FILE* stream) { print_expression(stream, expr); });
}

std::string dump(symbol& sym) {
  return printed([&](std::FILE* stream) { print_symbol_value(stream, sym); });
}

// The operator decides which fields are shown, though with_four fills them all: bit_not prints
// none, register_ just the number, lshift both operands but not the 4. For a symbol the number is
// left out when it is zero, as the dump of symbol_expression(far) shows.
TEST_F(Symbols, ExpressionDumps) {
  symbol& far = symbol_find_or_create("far");
  const std::string operand = "<sym @ far *UND*>";
  const auto with_four = [&](expr_op op) {
    return dump({.add_symbol = &far, .op_symbol = &far, .add_number = 4, .op = op});
  };
  EXPECT_EQ(dump(constant_expression(0x2a)), "expr @ constant 2a");
  EXPECT_EQ(with_four(expr_op::illegal), "expr @ illegal");
  EXPECT_EQ(with_four(expr_op::register_), "expr @ register #4");
  EXPECT_EQ(with_four(expr_op::bit_not), "expr @ bit_not");
  EXPECT_EQ(with_four(expr_op::bit_or_not), "expr @ {unknown opcode 16}");
  EXPECT_EQ(dump(symbol_expression(far)), "expr @ symbol\n    " + operand);
  EXPECT_EQ(with_four(expr_op::symbol), "expr @ symbol\n    " + operand + "\n    4");
  EXPECT_EQ(with_four(expr_op::uminus), "expr @ uminus -" + operand + "\n    4");
  EXPECT_EQ(with_four(expr_op::subtract),
            "expr @ subtract\n    " + operand + "\n    " + operand + "\n    4");
  EXPECT_EQ(with_four(expr_op::lshift), "expr @ lshift\n    " + operand + "\n    " + operand);
}

TEST_F(Symbols, SymbolDumps) {
  symbol& mini = local_symbol_create("Lmini", text_section, current_frag, 0x10);
  EXPECT_EQ(dump(mini), "sym @ Lmini frag @ local .text\n    <constant 10>");

  symbol& global = symbol_create_listed("", absolute_section, &zero_address_frag, 0x1f);
  S_SET_EXTERNAL(global);
  symbol_mark_used(global);
  symbol_mark_reloc_use(global);
  EXPECT_EQ(dump(global),
            "sym @ (unnamed) used-in-reloc used extern defined *ABS*\n    <expr @ constant 1f>");

  // Holds to the end of this test only, so that later tests can still change values. Once
  // resolved, the symbol is dumped with the bare value 1f instead of the expression.
  const util::ScopedValue final_values{symbol_values_final, true};
  resolve_symbol_value(global);
  symbol_mark_written(global);
  EXPECT_EQ(dump(global),
            "sym @ (unnamed) written resolved used-in-reloc used extern defined *ABS* 1f");
}

// The value of self is self, so only a limit on the depth ends the dump. The 32 blanks are eight
// levels of four, the indent of an operand in the dumps above.
TEST_F(Symbols, TheDumpOfACircleEnds) {
  symbol& self = symbol_make_record("self", data_section, &zero_address_frag, 0);
  symbol_set_value_expr(self, symbol_expression(self));
  const std::string deepest = "\n" + std::string(32, ' ') + "<sym @ self defined .data>>>>>>>>";
  EXPECT_TRUE(dump(self).ends_with(deepest)) << dump(self);
}

TEST_F(Symbols, AMiniRecordIsListedOnlyWhenMoreIsNeededOfIt) {
  symbol& label = symbol_define_label("Lplace");
  symbol& later = temp_symbol_make();
  EXPECT_TRUE(S_IS_LOCAL(label) && symbol_is_constant(label) && !S_IS_EXTERNAL(label));
  EXPECT_FALSE(symbol_is_listed(label));

  // Asking for the expression is what gets the label listed. It goes to the end of the list at
  // that moment, so it stands behind later, which was made after it, and its address stays the
  // same.
  symbol_value_expression(label);
  EXPECT_EQ(symbol_find_name("Lplace"), &label);
  EXPECT_EQ(listed_symbols.last, &label);
  EXPECT_EQ(symbol_previous(label), &later);
  EXPECT_EQ(S_GET_SEGMENT(label), text_section);
}

// Names are copied in pieces of a word, whose ends differ with the length.
TEST_F(Symbols, ANameOfAnyLengthIsCopiedWholeWithItsEnd) {
  const std::string text = "Lnames_of_every_length_up_to_thirty";
  // The loop stops one short of the whole text, so each name is followed by another letter and not
  // by a NUL. A copy that took too much would show at label.name[length].
  for (size_t length = 1; length < text.size(); ++length) {
    const std::string_view name = std::string_view{text}.substr(0, length);
    const symbol& label = symbol_define_label(name);
    EXPECT_EQ(S_GET_NAME(label), name);
    EXPECT_EQ(label.name[length], '\0') << length;
    EXPECT_EQ(symbol_find_name(name), &label) << length;
  }
}

TEST_F(Symbols, AnEntryGoesWhereItsSearchEndedOnlyWhileTheTableIsUnchanged) {
  const symbol_search missed = symbol_search_name("Llate");
  ASSERT_EQ(missed.found, nullptr);
  constexpr int others = 3000;  // enough for the table to grow
  for (int i = 0; i < others; ++i) {
    local_symbol_create("Lother" + std::to_string(i), absolute_section, &zero_address_frag, i);
  }
  // The missed search is out of date by now, as the table has grown since. Using its place
  // unchecked could lose this entry or overwrite another, which is why all the others are looked
  // up again below.
  symbol& late = local_symbol_create("Llate", absolute_section, &zero_address_frag, 0, missed);
  EXPECT_EQ(symbol_find_name("Llate"), &late);
  for (int i = 0; i < others; ++i) {
    const symbol* other = symbol_find_name("Lother" + std::to_string(i));
    ASSERT_NE(other, nullptr) << i;
    EXPECT_EQ(S_GET_NAME(*other), "Lother" + std::to_string(i));
  }

  const symbol_search found = symbol_search_name("Llate");
  EXPECT_EQ(found.found, &late);
  // A search that is still good and has found an entry makes the new record take that entry over,
  // so the name leads to the new symbol.
  symbol& replacing = local_symbol_create("Llate", absolute_section, &zero_address_frag, 0, found);
  EXPECT_EQ(symbol_find_name("Llate"), &replacing);
}

// A memo answers what a search would: it must see an entry replaced and a symbol renamed.
TEST_F(Symbols, AMemoOfASearchLastsOnlyWhileTheTableAndTheNameAreUnchanged) {
  symbol_memo memo;
  symbol& first = symbol_find_or_create("Lremembered", memo);
  EXPECT_EQ(&symbol_find_or_create("Lremembered", memo), &first);
  EXPECT_EQ(memo.found, &first);

  symbol& replacing = local_symbol_create("Lremembered", absolute_section, &zero_address_frag, 0,
                                          symbol_search_name("Lremembered"));
  // The memo still holds first, whose name is unchanged; only the change of the table tells that
  // the answer is out of date.
  EXPECT_EQ(&symbol_find_or_create("Lremembered", memo), &replacing);
  EXPECT_NE(&symbol_find_or_create("Lother_name", memo), &replacing);

  symbol& renamed = symbol_find_or_create("Lbefore_renaming");
  ASSERT_EQ(&symbol_find_or_create("Lbefore_renaming", memo), &renamed);
  S_SET_NAME(renamed, "Lafter_renaming");
  // The memo holds renamed, whose name now equals the one asked for. The table does not know it by
  // that name, though, so a search would make a new symbol, and the memo must not answer
  // otherwise.
  symbol& by_new_name = symbol_find_or_create("Lafter_renaming", memo);
  EXPECT_NE(&by_new_name, &renamed);
  EXPECT_EQ(symbol_find_name("Lafter_renaming"), &by_new_name);
}

TEST_F(Symbols, ListOperations) {
  const auto make = [](const char* name) -> symbol& {
    return symbol_make_record(name, absolute_section, &zero_address_frag, 0);
  };
  symbol_list list;
  // Checks the links at each call, then joins the names in list order.
  const auto names = [&] {
    verify_symbol_chain(list);
    std::string all;
    for (symbol* sym = list.first; sym != nullptr; sym = symbol_next(*sym)) all += S_GET_NAME(*sym);
    return all;
  };
  symbol& b = make("b");
  // The list grows as b, bd, bcd, abcd: an append goes right behind the given symbol, which is
  // null for the empty list, and an insert right before it.
  symbol_append(b, nullptr, list);
  symbol_append(make("d"), &b, list);
  symbol_append(make("c"), &b, list);
  symbol_insert(make("a"), b, list);
  EXPECT_EQ(names(), "abcd");

  // The three pointers are read before the loop starts, so they are b, a and d, whatever the
  // removals do to list.first and list.last.
  for (symbol* removed : {&b, list.first, list.last}) symbol_remove(*removed, list);
  EXPECT_EQ(names(), "c");
  EXPECT_FALSE(symbol_is_listed(b, list));

  list.frozen = true;
  EXPECT_EXIT(symbol_append(b, list.last, list), testing::ExitedWithCode(1), "in symbol_append");
}

// A list as a vector of symbols and their places, changed as the list's comments say it is.
class ModelList {
 public:
  struct entry {
    symbol* sym;
    uint32_t place;
  };

  // Behind the last entry this counts as an addition at the end and takes a new place; elsewhere
  // the symbol shares the place of the entry before it. With places 1 2 3, an append behind the
  // first gives 1 1 2 3 and one behind the last gives 1 2 3 4. The entry behind must exist.
  void append(symbol& added, size_t behind) {
    const bool at_end = behind + 1 == entries.size();
    const uint32_t place = at_end ? ++added_at_end : entries[behind].place;
    entries.insert(entries.begin() + static_cast<ptrdiff_t>(behind) + 1, {&added, place});
  }
  void append_at_end(symbol& added) { entries.push_back({&added, ++added_at_end}); }
  void insert(symbol& added, size_t before) {
    const uint32_t place = entries[before].place;
    entries.insert(entries.begin() + static_cast<ptrdiff_t>(before), {&added, place});
  }
  void remove(size_t at) { entries.erase(entries.begin() + static_cast<ptrdiff_t>(at)); }
  uint32_t reserve_place() { return ++added_at_end; }
  // Goes behind the last entry whose place is not greater, so the places never decrease along the
  // list: a kept 2 added to 1 3 3 gives 1 2 3 3.
  void add_at_place(symbol& added, uint32_t place) {
    size_t behind = entries.size();
    while (behind > 0 && entries[behind - 1].place > place) --behind;
    entries.insert(entries.begin() + static_cast<ptrdiff_t>(behind), {&added, place});
  }

  std::vector<entry> entries;
  // Counts additions at the end and reserved places together. Removals do not lower it, so no
  // number is handed out twice.
  uint32_t added_at_end = 0;
};

std::vector<const symbol*> listed_in_order(const symbol_list& list) {
  verify_symbol_chain(list);
  std::vector<const symbol*> order;
  for (symbol* sym = list.first; sym != nullptr; sym = symbol_next(*sym)) order.push_back(sym);
  return order;
}

// Records are put at kept places in every order among the other changes, so that the index of the
// places is made at some point of a case and then kept up by each kind of change.
TEST_F(Symbols, ListPutsRecordsAtKeptPlacesAsTheyWouldHaveBeenAdded) {
  constexpr size_t pool_size = 40;
  constexpr int cases = 3000;
  constexpr int changes_per_case = 60;
  // The records serve all the cases. A new case takes them with whatever links the list before
  // left in them, so adding a record must not depend on those.
  std::vector<symbol*> pool;
  for (size_t i = 0; i < pool_size; ++i) {
    pool.push_back(&symbol_make_record("p", absolute_section, &zero_address_frag, 0));
  }
  std::mt19937 random{7};
  const auto pick = [&](size_t count) { return static_cast<size_t>(random() % count); };

  for (int round = 0; round < cases; ++round) {
    symbol_list list;
    ModelList model;
    std::vector<symbol*> free = pool;
    // Records that wait for their reserved place. Within a case a record is either free, kept or
    // listed, so none is added twice.
    std::vector<std::pair<symbol*, uint32_t>> kept;
    const auto take_free = [&] {
      const size_t at = pick(free.size());
      symbol* taken = free[at];
      free.erase(free.begin() + static_cast<ptrdiff_t>(at));
      return taken;
    };
    for (int change = 0; change < changes_per_case; ++change) {
      const size_t listed = model.entries.size();
      // A kind whose condition fails changes nothing in this step. The conditions also keep pick
      // from a count of zero, which it would divide by.
      const uint32_t kind = random() % 6;
      if (kind == 0 && !free.empty()) {
        symbol& added = *take_free();
        symbol_append(added, list.last, list);
        model.append_at_end(added);
      } else if (kind == 1 && !free.empty() && listed > 0) {
        const size_t behind = pick(listed);
        symbol& added = *take_free();
        symbol_append(added, model.entries[behind].sym, list);
        model.append(added, behind);
      } else if (kind == 2 && !free.empty() && listed > 0) {
        const size_t before = pick(listed);
        symbol& added = *take_free();
        symbol_insert(added, *model.entries[before].sym, list);
        model.insert(added, before);
      } else if (kind == 3 && listed > 0) {
        const size_t at = pick(listed);
        free.push_back(model.entries[at].sym);
        symbol_remove(*model.entries[at].sym, list);
        model.remove(at);
      } else if (kind == 4 && !free.empty()) {
        const uint32_t place = symbol_reserve_place(list);
        kept.emplace_back(take_free(), place);
        EXPECT_EQ(model.reserve_place(), place);
      } else if (kind == 5 && !kept.empty()) {
        // Kept records are taken in random order, so a later place may well be filled before an
        // earlier one.
        const size_t at = pick(kept.size());
        const auto [added, place] = kept[at];
        kept.erase(kept.begin() + static_cast<ptrdiff_t>(at));
        symbol_add_at_place(*added, place, list);
        model.add_at_place(*added, place);
      }
      std::vector<const symbol*> expected;
      for (const ModelList::entry& entry : model.entries) expected.push_back(entry.sym);
      ASSERT_EQ(listed_in_order(list), expected) << "case " << round << ", change " << change;
    }
  }
}

TEST_F(Symbols, DollarLabelsKeepTheirCountWhenTheyAreForgotten) {
  EXPECT_FALSE(dollar_label_is_defined(7));
  dollar_label_define(7);
  EXPECT_TRUE(dollar_label_is_defined(7));
  dollar_labels_clear();
  EXPECT_FALSE(dollar_label_is_defined(7));
  dollar_label_define(7);
  // The second definition makes this instance 2, although the labels were cleared in between. The
  // octal escape ends after three digits, so the name is L, 7, the byte 1 and the digit 2.
  EXPECT_EQ(dollar_label_make_name(7, 0), "L7\0012");
  // A zero gives no digits: label 0, not yet defined, leaves just the L and the byte 1.
  EXPECT_EQ(dollar_label_make_name(0, 0), "L\001");
  EXPECT_EQ(local_label_display_name(dollar_label_make_name(7, 1)),
            "\"7\" (instance number 3 of a dollar label)");
  EXPECT_EQ(local_label_display_name("L7x"), "L7x");
}

TEST_F(Symbols, ExpressionSymbols) {
  symbol& x = symbol_find_or_create("x");
  EXPECT_EQ(&expr_build_symbol(symbol_expression(x)), &x);
  EXPECT_FALSE(expr_symbol_where(x));

  // With 4 added the expression is no longer a plain symbol, so a new one is made in
  // expression_section to carry it; without a number, x itself came back.
  symbol& sum = expr_build_symbol(symbol_expression(x, 4));
  EXPECT_TRUE(expr_symbol_where(sum));
  EXPECT_EQ(S_GET_SEGMENT(sum), expression_section);
  EXPECT_EQ(S_GET_VALUE(expr_build_uconstant(9)), 9u);

  frag_append_byte(0);
  symbol& dot = expr_build_dot();
  // Taken before the next byte. A dot that moved along with the output would give offset + 1
  // below.
  const kel_value offset = frag_current_offset();
  frag_append_byte(0);
  EXPECT_EQ(S_GET_VALUE(dot), offset);
  EXPECT_EXIT(expr_set_rank(expr_op::index, 1), testing::ExitedWithCode(1), "in expr_set_rank");
}

}  // namespace
}  // namespace kel
