// A driver may leave an empty input section out of the layout, since it holds no bytes. Its symbols
// still have an address, and relocations need it: the first member of an import library points its
// descriptor at an empty ".idata$4" and ".idata$5" of its own, which mark where the lookup tables
// of its DLL begin. The members that follow hold the entries, in the order of their names.
//
// So an empty section goes where a driver that orders a group ("G", "G$x") by section names, and
// then by the names of libraries and members, would have put it: at the start of the first placed
// section that sorts after it, or else at the end of the last one of its group.

#include "object-library/formats/coff/link/empty_sections.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include "object-library/formats/coff/private_data.h"
#include "object-library/link/context.h"
#include "object-library/link/relocated_contents.h"

namespace qiv {
namespace {

std::string_view group_of(std::string_view name) { return name.substr(0, name.find('$')); }

struct sort_key {
  std::string_view group;
  std::string_view name;
  std::string_view library;
  std::string_view member;

  bool operator<(const sort_key& other) const {
    return std::tie(group, name, library, member) <
           std::tie(other.group, other.name, other.library, other.member);
  }
};

sort_key key_of(const qiv_section& section) {
  const qiv_file& file = *section.owner;
  return {group_of(section.name), section.name,
          file.container != nullptr ? std::string_view{file.container->name} : std::string_view{},
          file.name};
}

// Placed sections with contents, in the order of their keys and then of their addresses.
class PlacedSections {
 public:
  explicit PlacedSections(const qiv_link_context& context) {
    for (qiv_file& input : context.inputs()) {
      for (qiv_section& section : input.sections()) {
        if (section.size != 0 && section.output_section != nullptr &&
            !qiv_is_absolute(section.output_section)) {
          sections_.push_back({key_of(section), qiv_output_address(section), &section});
        }
      }
    }
    std::sort(sections_.begin(), sections_.end(), [](const entry& a, const entry& b) {
      return std::tie(a.key, a.address) < std::tie(b.key, b.address);
    });
  }

  void place(qiv_section& empty) const {
    const sort_key key = key_of(empty);
    const auto after = std::lower_bound(
        sections_.begin(), sections_.end(), key,
        [](const entry& placed, const sort_key& wanted) { return placed.key < wanted; });
    if (after != sections_.end() && after->key.group == key.group) {
      put(empty, *after->section, 0);
    } else if (after != sections_.begin() && std::prev(after)->key.group == key.group) {
      const qiv_section& last = *std::prev(after)->section;
      put(empty, last, last.size);
    }
  }

 private:
  struct entry {
    sort_key key;
    qiv_vma address;
    qiv_section* section;
  };

  static void put(qiv_section& empty, const qiv_section& neighbour, qiv_size distance) {
    empty.output_section = neighbour.output_section;
    empty.output_offset = neighbour.output_offset + distance;
  }

  std::vector<entry> sections_;
};

}  // namespace

void coff_link_place_empty_sections(qiv_link_context& context) {
  std::vector<qiv_section*> empty;
  for (qiv_file& input : context.inputs()) {
    if (!coff_has_file_data(input)) continue;
    for (qiv_section& section : input.sections()) {
      if (section.size == 0 && section.output_section == nullptr) empty.push_back(&section);
    }
  }
  if (empty.empty()) return;
  const PlacedSections placed{context};
  for (qiv_section* section : empty) placed.place(*section);
}

}  // namespace qiv
