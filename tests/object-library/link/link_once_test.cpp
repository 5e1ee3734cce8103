/*
 * Links small in-memory objects that each hold a section `x' and checks which copy is kept and
 * what is reported. object() builds such a file, Link takes the files in order through add(), and
 * finish() gives the output image. Duplicates are judged during add(), so events can be read
 * without finish().
 */
#include "object-library/link/link_once.h"

#include "tests/object-library/link/neutral_format.h"

namespace qiv {
namespace {

using tests::Link;

constexpr qiv_section_flags discard = QIV_SECTION_LINK_DUPLICATES_DISCARD;
constexpr qiv_section_flags one_only = QIV_SECTION_LINK_DUPLICATES_ONE_ONLY;
constexpr qiv_section_flags same_size = QIV_SECTION_LINK_DUPLICATES_SAME_SIZE;
constexpr qiv_section_flags same_contents = QIV_SECTION_LINK_DUPLICATES_SAME_CONTENTS;

OwnedFile object(const std::string& name, qiv_section_flags rule, const std::string& contents) {
  return neutral_object(name,
                        {{{"x", tests::data_flags | QIV_SECTION_LINK_ONCE | rule, contents}}});
}

TEST(LinkOnce, TheFirstIsKeptAndTheRuleSaysWhatIsReported) {
  const std::string different_size = "b: duplicate section `x' has different size";
  // Size is compared before contents. Under same_contents, "other" has 5 bytes against 3 and gives
  // the size message alone, while "two" has the same size and reaches the contents message.
  const std::tuple<qiv_section_flags, std::string, Lines> cases[] = {
      {discard, "other", {}},
      {one_only, "one", {"b: ignoring duplicate section `x'"}},
      {same_size, "two", {}},
      {same_size, "other", {different_size}},
      {same_contents, "one", {}},
      {same_contents, "other", {different_size}},
      {same_contents, "two", {"b: duplicate section `x' has different contents"}},
  };
  for (const auto& [rule, contents, events] : cases) {
    Link link{neutral_link()};
    // The third file differs too but adds no event, because the rule of the later duplicate
    // counts, not that of the kept section.
    ASSERT_TRUE(link.add(object("a", rule, "one")) && link.add(object("b", rule, contents)) &&
                link.add(object("c", discard, "third")));
    const qiv_file& first = *link.context.input_chain;
    EXPECT_EQ(first.next_link_input->first_section->kept_section, first.first_section);
    EXPECT_EQ(link.finish(), "one");
    EXPECT_EQ(link.events, events);
  }
}

TEST(LinkOnce, ReportsContentsThatCannotBeRead) {
  for (const std::string damaged : {"a", "b"}) {
    Link link{neutral_link()};
    for (const std::string name : {"a", "b"}) {
      OwnedFile file = object(name, same_contents, "one");
      // The bytes go but size stays 3, so the comparison still has to read them. The add succeeds
      // all the same.
      if (name == damaged) file->first_section->contents = {};
      ASSERT_TRUE(link.add(std::move(file)));
    }
    EXPECT_EQ(link.events, Lines{damaged + ": could not read contents of section `x'"});
  }
}

TEST(LinkOnce, GroupsAreLeftAloneAndRealCodeReplacesIntermediateCode) {
  Link link{neutral_link()};
  OwnedFile placeholder = object("a", discard, "a");
  placeholder->flags |= QIV_FILE_PLUGIN;
  OwnedFile compiled = object("c", discard, "c");
  compiled->plugin_output = true;
  ASSERT_TRUE(link.add(std::move(placeholder)) && link.add(object("b", same_size, "bb")) &&
              link.add(std::move(compiled)) && link.add(object("d", QIV_SECTION_GROUP, "d")));
  // The entry for `x' must have passed from the placeholder to c. No size event comes from b,
  // though it has 2 bytes against 1.
  qiv_section_already_linked_table_traverse([&](already_linked_entry& entry) {
    link.events.push_back(entry.first->section->owner->name);
    return true;
  });
  EXPECT_EQ(link.events, Lines{"c"});
  // The placeholder's byte stays in the image, b is dropped, and d, being a group, is not taken
  // for a duplicate.
  EXPECT_EQ(link.finish(), "acd");
}

}  // namespace
}  // namespace qiv
