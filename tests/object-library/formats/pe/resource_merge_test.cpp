/*
 * Checks how a link merges the .rsrc trees of its inputs into one sorted tree, and what it reports
 * when they conflict or are damaged. tree builds the section of one input and link_trees links
 * several such objects, after which outside_listing or dump_of reads the image back. Reports are
 * compared separately from the image, because a failed merge does not stop the link.
 */
#include <gmock/gmock.h>

#include <sstream>

#include "tests/support/images.h"
#include "tests/support/outside_view.h"

namespace qiv {
namespace {

using namespace tests;
using namespace std::string_literals;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr uint32_t subdirectory = 0x80000000;

// Three tables of one entry each, then the leaf at 72, a name at 88 and the data at 96.
std::string tree(uint32_t type, uint32_t name, uint32_t language, std::string data = "data") {
  // A table is 24 bytes, a 16-byte header and one 8-byte entry. The count word holds named entries
  // in its low half and numbered ones in its high half, hence 1 or 0x10000.
  const auto table = [](uint32_t id, uint32_t value) {
    return words({0, 0x1234, 0, (id & subdirectory) != 0 ? 1U : 0x10000U, id, value});
  };
  // The leaf records the size before padding: 34 bytes of data are stored as 40 but still
  // described as 34.
  const auto size = static_cast<uint32_t>(data.size());
  data.resize(util::align_up(size, 8));
  return table(type, subdirectory | 24) + table(name, subdirectory | 48) + table(language, 72) +
         words({96, size, 0, 0}) + "\3\0A\0\n\0C\0"s + data;
}

std::string string_block(size_t index, char letter) {
  // A block is 16 strings, each a 2-byte length and then its characters. With index empty strings
  // before the one-letter string and 15 - index after it, the block has 34 bytes wherever the
  // letter stands.
  return std::string(2 * index, '\0') + "\1\0"s + letter + std::string(31 - 2 * index, '\0');
}

std::string link_trees(const Lines& trees) {
  ImageLink link;
  for (const std::string& bytes : trees) {
    // The leaf at 72 holds the section offset 96, and this relocation turns it into an image
    // address.
    link.add("a.o", build_object({{{".rsrc", data_flags, bytes, {{72, QIV_RELOC_RVA, "tree"}}}},
                                  {{"tree", ".rsrc", 0, QIV_SYMBOL_LOCAL}}}));
  }
  return link.finish().value();
}

// For each leaf in turn, the entries that lead to it from the last, and its first bytes.
std::string outside_listing(const std::string& image) {
  const Scratch scratch;
  std::istringstream text{
      run_tool({"llvm-readobj", "--coff-resources", scratch.write("a.exe", image)})};
  std::string listing;
  for (std::string line; std::getline(text >> std::ws, line);) {
    if (line.starts_with("Type: ") || line.starts_with("Name: ") ||
        line.starts_with("Language: ")) {
      const size_t id = line.find("ID ");
      listing +=
          (id != std::string::npos ? std::to_string(std::stoi(line.substr(id + 3))) : "name");
      listing += '/';
    } else if (line.starts_with("0000: ")) {
      // Takes the text between the two bars, so a line ending in |own| adds "own ".
      const size_t bar = line.find('|');
      listing += line.substr(bar + 1, line.size() - bar - 2) + ' ';
    }
  }
  return listing;
}

TEST(ResourceMerge, MakesOneSortedTree) {
  LibraryReports reports;
  // The language 0 manifest gives way to the one for language 9, and the two string blocks fold
  // into one. Named entries sort before numbered ones, and "zwei" and "two" share the entry for
  // name 2.
  const std::string image = link_trees({
      tree(24, 1, 0, "default"),
      tree(10, 2, 9, "two"),
      tree(6, 1, 9, string_block(2, 'b')),
      tree(24, 1, 9, "own"),
      tree(10, subdirectory | 88, 9, "named"),
      tree(6, 1, 9, string_block(0, 'a')),
      tree(10, 2, 7, "zwei"),
  });
  EXPECT_THAT(reports.take(), ElementsAre());
  const std::string dump = dump_of(*open_object(image));
  EXPECT_THAT(dump, HasSubstr("len 3]: A^JC, Value"));
  EXPECT_THAT(
      dump, HasSubstr("000  Type Table: Char: 0, Time: 00000000, Ver: 0/0, Num Names: 0, IDs: 3"));
  // The newline inside the name is overwritten first, so that it cannot split a listing that is
  // read line by line.
  EXPECT_EQ(outside_listing(poked(image, image.find("A\0\n"s) + 2, 1, 'B')),
            "6/1/9/..a.....b....... 10/name/9/named 2/7/zwei 9/two 24/1/9/own ");
}

TEST(ResourceMerge, ReportsConflictsAndTheLinkGoesOn) {
  const std::string plain = tree(10, 26, 9);
  // Ids are reported in hex, 10 as a and 26 as 1a. A string's number comes from its block and
  // position: (3 - 1) * 16 + 1 = 33. Writing 72 at offset 20 points the type entry straight at the
  // leaf.
  const std::pair<Lines, std::string> cases[] = {
      {{plain, plain}, "duplicate leaf: type: a (RCDATA) name: 1a lang: 9"},
      {{tree(6, 3, 9, string_block(1, 'a')), tree(6, 3, 9, string_block(1, 'b'))},
       "duplicate string resource: 33"},
      {{tree(24, 1, 7), tree(24, 1, 9)}, "multiple non-default manifests"},
      {{plain, poked(plain, 24, 4, 1)}, "dirs with differing characteristics"},
      {{plain, poked(plain, 32, 2, 1)}, "differing directory versions"},
      {{plain, poked(plain, 20, 4, 72)}, "a directory matches a leaf"},
  };
  for (const auto& [trees, reason] : cases) {
    LibraryReports reports;
    link_trees(trees);
    EXPECT_THAT(reports.take(), ElementsAre(".rsrc merge failure: " + reason));
  }
}

TEST(ResourceMerge, LeavesDamagedTreesAsTheyWereLinked) {
  const std::string sound = tree(6, 1, 9, string_block(0, 'a'));
  // Two types that share one large leaf.
  std::string shared = poked(tree(1, 1, 1, std::string(400, 'x')), 14, 2, 2);
  // The second entry overwrites the start of the name table. Counted once for each type, the data
  // comes to 800 bytes, more than the 632 that both linked trees hold.
  shared = poked(poked(poked(shared, 20, 4, 72), 24, 4, 2), 28, 4, 72);
  const std::string corrupt = "corrupt .rsrc section";
  // The first case sends the language entry back to the name table, which makes a loop. A size of
  // 100 ends at 196, past this tree's 136 bytes but inside the joined section, so it gets the
  // other message.
  const std::pair<std::string, std::string> cases[] = {
      {poked(sound, 68, 4, subdirectory | 24), corrupt},
      {poked(sound, 20, 4, subdirectory | 0x1000), corrupt},
      {poked(sound, 72, 4, 0xffffff00), corrupt},
      {poked(sound, 76, 4, 0xffffffff), corrupt},
      {poked(sound, 96, 2, 0x100), corrupt},
      {poked(tree(1, subdirectory | 88, 1), 88, 2, 250), corrupt},
      {poked(sound, 76, 4, 100), "unexpected .rsrc size"},
      {shared, "unexpected .rsrc size"},
  };
  for (const auto& [damaged, reason] : cases) {
    LibraryReports reports;
    const OwnedFile file = open_object(link_trees({damaged, sound}));
    EXPECT_THAT(reports.take(), ElementsAre(testing::EndsWith(": .rsrc merge failure: " + reason)));
    // The comparison stops at 72 because the leaf there holds an address that the link relocates.
    EXPECT_EQ(section_contents(*file, ".rsrc").substr(0, 72), damaged.substr(0, 72));
    dump_of(*file);
  }
}

}  // namespace
}  // namespace qiv
