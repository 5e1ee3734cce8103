// The resources of an image: a tree of directories whose three levels choose by type, by name and
// by language. In the section, entries give offsets from the tree's start and leaves addresses.

#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "object-library/core/types.h"

namespace qiv {

inline constexpr uint32_t pe_rsrc_table_size = 16;
inline constexpr uint32_t pe_rsrc_entry_size = 8;
inline constexpr uint32_t pe_rsrc_leaf_size = 16;

// Marks a name's position as an offset, and a value as that of a directory.
inline constexpr uint32_t pe_rsrc_offset_flag = 0x80000000;

struct pe_rsrc_directory;

// It borrows its name and its data.
struct pe_rsrc_entry {
  Bytes name;  // in UTF-16; empty for an entry with an id
  uint32_t id = 0;

  std::unique_ptr<pe_rsrc_directory> directory;  // null for a leaf
  Bytes data;
  uint32_t code_page = 0;

  bool has_id(uint32_t wanted) const { return name.empty() && id == wanted; }
};

struct pe_rsrc_directory {
  uint32_t characteristics = 0;
  uint16_t major_version = 0;
  uint16_t minor_version = 0;
  std::vector<pe_rsrc_entry> names;
  std::vector<pe_rsrc_entry> ids;
};

enum class pe_rsrc_status { ok, corrupt, too_large };

// `bytes` run from the tree's start to the section's end, and lie at the relative `address`. The
// tree must keep within the first `size` of them.
pe_rsrc_status pe_rsrc_parse_tree(Bytes bytes, qiv_size size, qiv_vma address,
                                  pe_rsrc_directory& root);

// Into zeroed bytes that lie at the relative `address`. False when the tree does not fit.
bool pe_rsrc_write_tree(const pe_rsrc_directory& root, MutableBytes bytes, qiv_vma address);

}  // namespace qiv
