/*
 * Feeds scripts of symbols to the generic symbol adder and checks what becomes of the names.
 * Resolution::add gives each word of a script a new object file, whose number appears in the
 * expected texts; state describes a name's entry, undefined_list walks the wanted names, and
 * link.events holds the reports. Table, files and numbering last for a whole test, so a later add
 * meets what earlier ones left.
 */
#include "object-library/link/symbol_resolution.h"

#include <sstream>

#include "tests/object-library/link/neutral_format.h"

namespace qiv {
namespace {

using testing::ElementsAre;
using kind = qiv_link_hash_type;

// Adds the symbols of a script, the first from a file "1", the next from "2" and so on:
//   U:x  w:x  reference, weak reference      D:x  W:x  definition, weak definition
//   C:x:8     common of size 8               I:x:y     alias of y
//   A:x:1     absolute definition of value 1
//   !:x:text  warning                        S:x       set element
class Resolution : public testing::Test {
 protected:
  bool add(const std::string& script, bool collect = false) {
    std::istringstream words{script};
    for (std::string word; words >> word;) {
      // Without a second colon find gives npos, and substr takes the whole remainder. The min
      // below keeps the start of rest inside a word such as "U:x"; "C:x:8" gives the name x and
      // the rest 8.
      const std::string name = word.substr(2, word.find(':', 2) - 2);
      const std::string rest = word.substr(std::min(word.size(), name.size() + 3));
      qiv_file& file = *files_.emplace_back(
          neutral_object(std::to_string(files_.size() + 1), {.sections = {{".text"}}}));
      link_symbol symbol{name, QIV_SYMBOL_GLOBAL, file.first_section, 0, rest, true, collect};
      if (word[0] == 'U' || word[0] == 'w') symbol.section = &qiv_undefined_section;
      if (word[0] == 'W' || word[0] == 'w') symbol.flags = QIV_SYMBOL_WEAK;
      if (word[0] == 'I') symbol.section = &qiv_indirect_section;
      if (word[0] == '!') symbol.flags = QIV_SYMBOL_WARNING;
      if (word[0] == 'S') symbol.flags = QIV_SYMBOL_CONSTRUCTOR;
      if (word[0] == 'A') {
        symbol.section = &qiv_absolute_section;
        symbol.value = std::stoi(rest);
      }
      if (word[0] == 'C') {
        symbol.section = &qiv_common_section;
        symbol.value = std::stoi(rest);
      }
      if (_qiv_generic_link_add_one_symbol(link.context, file, symbol) == nullptr) return false;
    }
    return true;
  }

  std::string state(std::string_view name) const {
    const qiv_link_hash_entry* entry = link.entry(name);
    if (entry == nullptr) return "absent";
    const std::string weak =
        entry->kind == kind::weak_defined || entry->kind == kind::weak_undefined ? "weakly " : "";
    // Absolute definitions share one section, whose owner cannot tell which file gave them, so the
    // value is shown instead.
    if (entry->is_defined() && qiv_is_absolute(entry->def_section)) {
      return util::format("absolute %u", entry->def_value);
    }
    if (entry->is_defined()) return weak + "defined by " + entry->def_section->owner->name;
    if (entry->is_undefined()) return weak + "wanted by " + entry->referencing_file->name;
    if (entry->kind != kind::common) return "fresh";
    const link_common_info& info = entry->common_info;
    return util::format("%s of %s, %u^%u", info.section->name, info.section->owner->name,
                        entry->common_size, info.alignment_power);
  }

  // The names are joined in list order without a separator. A name stays listed after its
  // definition arrives: "U:x D:x U:x" still gives x, and gives it once.
  std::string undefined_list() const {
    std::string names;
    for (auto* at = link.context.symbol_table->undefined_head; at; at = at->next_undefined) {
      names += at->key;
    }
    return names;
  }

  // Declared before link and so destroyed after it, because entries of the symbol table point to
  // sections that these files own.
  std::vector<OwnedFile> files_;
  tests::Link link{neutral_link()};
};

struct Case {
  std::string script;
  std::string state_of_x;
  std::string undefined_list;
  Lines events;
};

void PrintTo(const Case& row, std::ostream* out) { *out << row.script; }

// The larger of two commons wins, together with its file. The alignment power is that of the size
// rounded up to a power of two, at most 4: size 3 gives 2, sizes 32 and 100 give 4. Equal absolute
// values are no duplicate, while 1 and 2 are. After "I:x:y" the state of x is that of y. A warning
// is given once, at the first reference or immediately if there has been one, and the first text
// wins over a later one.
const Case cases[] = {
    {"U:x U:x w:x", "wanted by 1", "x"},
    {"w:x w:x", "weakly wanted by 1", ""},
    {"w:x U:x", "wanted by 2", "x"},
    {"U:x D:x U:x", "defined by 2", "x"},
    {"D:x D:x W:x", "defined by 1", "", {"duplicate x in 2"}},
    {"A:x:1 A:x:1", "absolute 1", ""},
    {"A:x:1 A:x:2", "absolute 1", "", {"duplicate x in 2"}},
    {"D:x A:x:0", "defined by 1", "", {"duplicate x in 2"}},
    {"W:x W:x U:x", "weakly defined by 1", ""},
    {"W:x D:x", "defined by 2", ""},
    {"C:x:1", "COMMON of 1, 1^0", "x"},
    {"U:x C:x:3 W:x U:x", "COMMON of 2, 3^2", "x"},
    {"W:x C:x:100", "COMMON of 2, 100^4", ""},
    {"C:x:8 C:x:32 C:x:2",
     "COMMON of 2, 32^4",
     "x",
     {"common x meets size 32 in 2", "common x meets size 2 in 3"}},
    {"C:x:8 D:x", "defined by 2", "x", {"common x meets a definition in 2"}},
    {"D:x C:x:8", "defined by 1", "", {"common x meets size 8 in 2"}},
    {"I:x:y", "wanted by 1", "y"},
    {"U:x I:x:y D:y", "defined by 3", "xy"},
    {"I:x:y I:y:z C:x:4", "COMMON of 3, 4^2", "yz"},
    {"C:x:4 I:x:y", "wanted by 2", "xy", {"common x meets an alias in 2"}},
    {"D:x I:x:y", "defined by 1", "", {"duplicate x in 2"}},
    {"I:x:y I:x:y I:x:z", "wanted by 1", "y", {"duplicate x in 3"}},
    {"I:x:y D:x", "wanted by 1", "y", {"duplicate x in 2"}},
    {"W:y I:x:y I:x:y D:x", "defined by 4", ""},
    {"!:x:old D:x", "defined by 2", ""},
    {"!:x:old !:x:new U:x U:x", "wanted by 3", "x", {"warning on x in 3: old"}},
    {"U:x !:x:old", "wanted by 1", "x", {"warning on x in 1: old"}},
    {"D:x !:x:old w:x", "defined by 1", "", {"warning on x in 3: old"}},
    {"D:x U:x !:x:old", "defined by 1", "", {"warning on x in 1: old"}},
    {"S:x I:y:x S:y", "wanted by 2", "x", {"set x gets 1(.text+0x0)", "set x gets 3(.text+0x0)"}},
};

class ResolutionCases : public Resolution, public testing::WithParamInterface<Case> {};

TEST_P(ResolutionCases, EndAsTheRulesSay) {
  ASSERT_TRUE(add(GetParam().script));
  EXPECT_EQ(state("x"), GetParam().state_of_x);
  EXPECT_EQ(undefined_list(), GetParam().undefined_list);
  EXPECT_EQ(link.events, GetParam().events);
}

INSTANTIATE_TEST_SUITE_P(, ResolutionCases, testing::ValuesIn(cases));

TEST_F(Resolution, RefusesLoopsOfAnyLength) {
  tests::LibraryReports reports;
  // The scripts share one table, so they use different names and the file numbers run on: files 1,
  // 3, 6 and 9 close the loops. The last loop passes through a name with a warning.
  for (const char* script : {"I:a:a", "I:b:c I:c:b", "I:d:e I:e:f I:f:d", "!:g:old I:h:g I:g:h"}) {
    EXPECT_FALSE(add(script)) << script;
    EXPECT_EQ(qiv_get_error(), qiv_error::invalid_operation);
  }
  EXPECT_THAT(reports.take(), ElementsAre("1: indirect symbol `a' to `a' is a loop",
                                          "3: indirect symbol `c' to `b' is a loop",
                                          "6: indirect symbol `f' to `d' is a loop",
                                          "9: indirect symbol `g' to `h' is a loop"));
}

TEST_F(Resolution, WrapsReferencesAndNotDefinitions) {
  link.context.wrapped_names = link.name_set({"f"});
  link.context.wrap_prefix_char = '.';
  ASSERT_TRUE(add("U:_f U:___real_f U:f U:.f U:___real_g D:_f"));
  // A leading underscore or the prefix character stays in front of the added "__wrap_".
  // "___real_f" leads back to "_f", while g is not wrapped, so "___real_g" stays as it is.
  EXPECT_EQ(undefined_list(),
            "___wrap_f"
            "_f"
            "__wrap_f"
            ".__wrap_f"
            "___real_g");
  EXPECT_EQ(state("_f"), "defined by 6");

  const auto unwrapped = [&](std::string_view name) {
    return unwrap_link_hash_lookup(link.context, *files_[0], *link.entry(name));
  };
  EXPECT_EQ(unwrapped("___wrap_f"), link.entry("_f"));
  EXPECT_EQ(unwrapped("___real_g"), link.entry("___real_g"));
  // The reference to ".f" was entered as ".__wrap_f", so the table has no ".f" to go back to.
  EXPECT_EQ(unwrapped(".__wrap_f"), nullptr);
}

TEST_F(Resolution, HeedsWhatTheDriverHasSet) {
  link.context.noticed_names = link.name_set({"y"});
  ASSERT_TRUE(add("D:x"));
  // A definition marked like this gives way to one from a file: no duplicate is reported, and the
  // mark is cleared.
  link.entry("x")->defined_by_script = true;
  ASSERT_TRUE(add("D:x U:y"));
  EXPECT_EQ(state("x"), "defined by 2");
  EXPECT_FALSE(link.entry("x")->defined_by_script);

  // References from intermediate code may yet vanish, so the warning waits.
  link.context.plugin_pass_active = true;
  // With this reference x warns at once and names its definer, file 2, while y stays silent.
  link.entry("x")->referenced_by_dynamic = true;
  ASSERT_TRUE(add("!:y:later !:x:now"));
  EXPECT_THAT(link.events, ElementsAre("notice y", "notice y", "warning on x in 2: now"));

  struct : qiv_link_callbacks {
    bool on_notice(qiv_link_context&, qiv_link_hash_entry&, qiv_link_hash_entry*, link_place,
                   qiv_symbol_flags) override {
      return false;
    }
  } refusing;
  link.context.callback_table = &refusing;
  link.context.notice_every_symbol = true;
  // The refusal comes before the definition takes effect, so z has an entry that is still fresh.
  EXPECT_FALSE(add("D:z"));
  EXPECT_EQ(state("z"), "fresh");
}

TEST_F(Resolution, ReportsSpecialNames) {
  tests::LibraryReports reports;
  // The weak and the strong definition of the first name give one event between them. The name
  // with c lacks an underscore, the one with d has different characters around its I, and
  // "_GLOBAL_" ends too soon.
  ASSERT_TRUE(
      add("W:__GLOBAL_$I$a D:__GLOBAL_$I$a D:_GLOBAL_.D.b D:GLOBAL_$I$c D:_GLOBAL_$I.d "
          "D:_GLOBAL_ C:___zem_lto_slim:1",
          true));
  EXPECT_THAT(link.events, ElementsAre("constructor __GLOBAL_$I$a", "destructor _GLOBAL_.D.b"));
  EXPECT_THAT(reports.take(), ElementsAre("7: plugin needed to handle lto object"));
}

TEST_F(Resolution, RepairsTheUndefinedList) {
  ASSERT_TRUE(add("U:a U:b U:c U:d D:c"));
  link.entry("a")->kind = kind::fresh;
  link.entry("d")->kind = kind::weak_undefined;
  // Drops a and d but keeps the defined c. As d was the last element, the a added next also shows
  // that the end of the list has moved back to c.
  qiv_link_repair_undef_list(*link.context.symbol_table);
  ASSERT_TRUE(add("U:a"));
  EXPECT_EQ(undefined_list(), "bca");
}

}  // namespace
}  // namespace qiv
