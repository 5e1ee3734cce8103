// The entries of two directories are joined and sorted, and then equal neighbours are merged in
// turn. What equal entries mean depends on where in the tree they stand.

#include "object-library/formats/pe/resource_merge.h"

#include <algorithm>
#include <deque>
#include <iterator>

#include "object-library/formats/coff/private_data.h"
#include "object-library/formats/pe/resource_tree.h"
#include "object-library/link/context.h"

namespace qiv {
namespace {

constexpr uint32_t string_type = 6;
constexpr uint32_t manifest_type = 24;
constexpr uint32_t process_manifest = 1;
constexpr uint32_t neutral_language = 0;
constexpr uint32_t strings_per_block = 16;

constexpr std::pair<uint32_t, std::string_view> type_names[] = {
    {1, "CURSOR"},      {2, "BITMAP"},     {3, "ICON"},          {4, "MENU"},
    {5, "DIALOG"},      {6, "STRING"},     {7, "FONTDIR"},       {8, "FONT"},
    {9, "ACCELERATOR"}, {10, "RCDATA"},    {11, "MESSAGETABLE"}, {12, "GROUP_CURSOR"},
    {14, "GROUP_ICON"}, {16, "VERSION"},   {17, "DLGINCLUDE"},   {19, "PLUGPLAY"},
    {20, "VXD"},        {21, "ANICURSOR"}, {22, "ANIICON"},      {23, "HTML"},
    {24, "MANIFEST"},   {240, "DLGINIT"},  {241, "TOOLBAR"},
};

using entry_list = std::vector<pe_rsrc_entry>;

// The two entries above a directory. For the leaves of a usual tree, their type and their name.
struct tree_path {
  const pe_rsrc_entry* grandparent = nullptr;
  const pe_rsrc_entry* parent = nullptr;
};

bool has_id(const pe_rsrc_entry* entry, uint32_t id) {
  return entry != nullptr && entry->has_id(id);
}

bool comes_before(const pe_rsrc_entry& a, const pe_rsrc_entry& b) {
  if (a.name.empty()) return static_cast<int32_t>(a.id) < static_cast<int32_t>(b.id);
  return util::as_text(a.name) < util::as_text(b.name);
}

void take_entries(pe_rsrc_directory& to, pe_rsrc_directory& from) {
  std::move(from.names.begin(), from.names.end(), std::back_inserter(to.names));
  std::move(from.ids.begin(), from.ids.end(), std::back_inserter(to.ids));
}

std::string pe_rsrc_narrow_name(Bytes units) {
  std::string text;
  for (util::ByteReader in{units}; !in.at_end();) {
    if (const auto low = static_cast<char>(in.u16()); low != '\0') text += low;
  }
  return text;
}

std::string label_of(const pe_rsrc_entry& entry) {
  return entry.name.empty() ? util::format("%x", entry.id) : pe_rsrc_narrow_name(entry.name);
}

uint32_t first_string_id(const pe_rsrc_entry& block) { return (block.id - 1) * strings_per_block; }

std::string describe_resource(tree_path path, const pe_rsrc_entry& leaf) {
  std::string text = "type: " + label_of(*path.grandparent);
  for (const auto& [id, name] : type_names) {
    if (path.grandparent->has_id(id)) util::format_to(text, " (%s)", name);
  }
  text += " name: " + label_of(*path.parent);
  if (path.grandparent->has_id(string_type) && path.parent->name.empty()) {
    const uint32_t first = first_string_id(*path.parent);
    util::format_to(text, " (resource id range: %d - %d)", first, first + strings_per_block - 1);
  }
  return text + " lang: " + label_of(leaf);
}

bool refuse(std::string_view reason) {
  _qiv_error_handler(".rsrc merge failure: %s", reason);
  return fail(qiv_error::file_truncated);
}

// A toolchain adds such a manifest to every program, for the case that it brings none.
bool is_default_manifest(const pe_rsrc_directory& languages) {
  return languages.names.empty() && languages.ids.size() == 1 &&
         languages.ids.front().has_id(neutral_language);
}

bool choose_manifest(pe_rsrc_entry& kept, pe_rsrc_entry& other) {
  if (is_default_manifest(*other.directory)) return true;
  if (!is_default_manifest(*kept.directory)) return refuse("multiple non-default manifests");
  kept = std::move(other);
  return true;
}

// A string with the length before it.
Bytes take_string(util::ByteReader& in) {
  const size_t length = util::ByteReader{in}.u16();
  return in.bytes(sizeof(uint16_t) + length * sizeof(char16_t));
}

class TreeMerger {
 public:
  bool is_corrupt() const { return is_corrupt_; }

  void sort(pe_rsrc_directory& directory, tree_path path = {}) {
    pe_rsrc_merge_directories(directory.names, path);
    pe_rsrc_merge_directories(directory.ids, path);
  }

 private:
  // From the first conflict on, all entries stay.
  void pe_rsrc_merge_directories(entry_list& entries, tree_path path) {
    std::stable_sort(entries.begin(), entries.end(), comes_before);
    entry_list kept;
    bool is_merging = true;
    for (pe_rsrc_entry& entry : entries) {
      if (is_merging && !kept.empty() && !comes_before(kept.back(), entry)) {
        is_merging = absorb(kept.back(), entry, path);
        if (is_merging) continue;
      }
      kept.push_back(std::move(entry));
    }
    entries = std::move(kept);
  }

  // True when `other` is no longer needed.
  bool absorb(pe_rsrc_entry& kept, pe_rsrc_entry& other, tree_path path) {
    if (kept.directory == nullptr && other.directory == nullptr) {
      return absorb_leaf(kept, other, path);
    }
    if (kept.directory == nullptr || other.directory == nullptr) {
      return refuse("a directory matches a leaf");
    }
    if (has_id(path.parent, manifest_type) && kept.has_id(process_manifest)) {
      return choose_manifest(kept, other);
    }
    pe_rsrc_directory& to = *kept.directory;
    pe_rsrc_directory& from = *other.directory;
    if (to.characteristics != from.characteristics) {
      refuse("dirs with differing characteristics");
    } else if (to.major_version != from.major_version || to.minor_version != from.minor_version) {
      refuse("differing directory versions");
    } else {
      take_entries(to, from);
      sort(to, {path.parent, &kept});
    }
    return true;
  }

  bool absorb_leaf(pe_rsrc_entry& kept, const pe_rsrc_entry& other, tree_path path) {
    if (path.grandparent == nullptr) return refuse("duplicate leaf");
    if (path.grandparent->has_id(string_type)) return absorb_strings(kept, other, *path.parent);
    if (path.grandparent->has_id(manifest_type) && path.parent->has_id(process_manifest) &&
        kept.has_id(neutral_language)) {
      return true;
    }
    return refuse(util::format("duplicate leaf: %s", describe_resource(path, kept)));
  }

  bool absorb_strings(pe_rsrc_entry& kept, const pe_rsrc_entry& other, const pe_rsrc_entry& block) {
    util::ByteReader ours{kept.data};
    util::ByteReader theirs{other.data};
    std::string combined;
    for (uint32_t i = 0; i < strings_per_block; ++i) {
      const std::string_view a = util::as_text(take_string(ours));
      const std::string_view b = util::as_text(take_string(theirs));
      if (!ours.ok() || !theirs.ok()) {
        is_corrupt_ = true;
        return false;
      }
      if (std::min(a.size(), b.size()) > sizeof(uint16_t) && a != b) {
        return refuse(util::format("duplicate string resource: %d", first_string_id(block) + i));
      }
      combined += a.size() >= b.size() ? a : b;
    }
    if (combined.size() != ours.position()) {
      kept.data = util::as_bytes(string_blocks_.emplace_back(std::move(combined)));
    }
    return true;
  }

  std::deque<std::string> string_blocks_;  // the data of the leaves that were combined
  bool is_corrupt_ = false;
};

std::vector<const qiv_section*> input_trees(const qiv_section& section,
                                            const qiv_link_context& context) {
  std::vector<const qiv_section*> trees;
  for (qiv_file& input : context.inputs()) {
    const qiv_section* tree = qiv_get_section_by_name(input, ".rsrc");
    if (tree != nullptr && tree->output_section == &section && tree->size != 0)
      trees.push_back(tree);
  }
  return trees;
}

pe_rsrc_status merge_trees(std::span<const qiv_section* const> trees, Bytes linked, qiv_vma address,
                           MutableBytes merged) {
  std::optional<pe_rsrc_directory> root;
  for (const qiv_section* input : trees) {
    pe_rsrc_directory tree;
    const pe_rsrc_status status =
        pe_rsrc_parse_tree(util::ByteReader{linked}.at(input->output_offset).rest(), input->size,
                           address + input->output_offset, tree);
    if (status != pe_rsrc_status::ok) return status;
    if (root) {
      take_entries(*root, tree);
    } else {
      root = std::move(tree);
    }
  }
  TreeMerger merger;
  merger.sort(*root);
  if (merger.is_corrupt()) return pe_rsrc_status::corrupt;
  return pe_rsrc_write_tree(*root, merged, address) ? pe_rsrc_status::ok
                                                    : pe_rsrc_status::too_large;
}

}  // namespace

bool pe_rsrc_merge_section(qiv_file& output, const qiv_link_context& context) {
  qiv_section* section = qiv_get_section_by_name(output, ".rsrc");
  // In a relocatable output the leaves have no addresses yet, and relocations point at them.
  if (section == nullptr || section->raw_size == 0 || context.relocatable()) return true;
  const std::vector<const qiv_section*> trees = input_trees(*section, context);
  if (trees.size() < 2) return true;
  const std::optional<qiv_buffer> linked = qiv_buffer::create(section->raw_size);
  const std::optional<qiv_buffer> merged = qiv_buffer::create(section->raw_size);
  if (!linked || !merged || !qiv_get_section_contents(output, *section, linked->bytes())) {
    return false;
  }

  switch (merge_trees(trees, *linked, section->vma - pe_image_base(output), merged->bytes())) {
    case pe_rsrc_status::ok:
      section->size = section->raw_size;
      return qiv_set_section_contents(output, *section, *merged);
    case pe_rsrc_status::corrupt:
      _qiv_error_handler("%pB: .rsrc merge failure: corrupt .rsrc section", output);
      break;
    case pe_rsrc_status::too_large:
      _qiv_error_handler("%pB: .rsrc merge failure: unexpected .rsrc size", output);
      break;
  }
  qiv_set_error(qiv_error::file_truncated);
  return true;
}

}  // namespace qiv
