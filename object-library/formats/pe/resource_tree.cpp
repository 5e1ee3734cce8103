// Reads and writes a resource tree. It is written as four runs: the tables with their entries, the
// leaves, the names and the data.

#include "object-library/formats/pe/resource_tree.h"

#include <algorithm>
#include <utility>

#include "utility-library/byte_reader.h"
#include "utility-library/byte_writer.h"

namespace qiv {
namespace {

constexpr uint32_t longest_name = 256;
constexpr size_t deepest_nesting = 64;
constexpr uint32_t data_alignment = 8;

class TreeParser {
 public:
  TreeParser(Bytes bytes, qiv_vma address)
      : bytes_(bytes), address_(address), entries_left_(bytes.size() / pe_rsrc_entry_size) {}

  pe_rsrc_status run(qiv_size size, pe_rsrc_directory& root) {
    const bool is_parsed = pe_rsrc_parse_directory(0, root);
    if (!is_parsed && entries_left_ != 0) return pe_rsrc_status::corrupt;
    return is_parsed && end_ <= size ? pe_rsrc_status::ok : pe_rsrc_status::too_large;
  }

 private:
  // Data ends a tree, so none of its records may reach the section's end.
  util::ByteReader record_at(uint64_t offset, uint32_t size) const {
    util::ByteReader in = bytes_.at(offset);
    if (in.remaining() <= size) in.fail();
    return in.take(size);
  }

  bool pe_rsrc_parse_directory(uint32_t offset, pe_rsrc_directory& directory) {
    util::ByteReader in = record_at(offset, pe_rsrc_table_size);
    directory.characteristics = in.u32();
    in.skip(sizeof(uint32_t));  // the time stamp
    directory.major_version = in.u16();
    directory.minor_version = in.u16();
    const uint32_t name_count = in.u16();
    const uint32_t count = name_count + in.u16();
    if (!in.ok() || ancestors_.size() == deepest_nesting ||
        std::count(ancestors_.begin(), ancestors_.end(), offset) != 0) {
      return false;
    }

    ancestors_.push_back(offset);
    uint64_t next = uint64_t{offset} + pe_rsrc_table_size;
    for (uint32_t i = 0; i < count; ++i, next += pe_rsrc_entry_size) {
      const bool is_named = i < name_count;
      if (!parse_entry(next, is_named,
                       (is_named ? directory.names : directory.ids).emplace_back())) {
        return false;
      }
    }
    ancestors_.pop_back();
    end_ = std::max(end_, next);
    return true;
  }

  // Entries may share a directory, and so stand for far more than the section could hold.
  bool parse_entry(uint64_t offset, bool is_named, pe_rsrc_entry& entry) {
    util::ByteReader in = record_at(offset, pe_rsrc_entry_size);
    entry.id = in.u32();
    const uint32_t value = in.u32();
    if (!in.ok() || --entries_left_ == 0 || (is_named && !parse_name(entry))) return false;
    if ((value & pe_rsrc_offset_flag) == 0) return parse_leaf(value, entry);
    entry.directory = std::make_unique<pe_rsrc_directory>();
    return pe_rsrc_parse_directory(value & ~pe_rsrc_offset_flag, *entry.directory);
  }

  bool parse_name(pe_rsrc_entry& entry) const {
    const uint32_t position = std::exchange(entry.id, 0);
    const bool is_offset = (position & pe_rsrc_offset_flag) != 0;
    util::ByteReader in = bytes_.at(position - (is_offset ? pe_rsrc_offset_flag : address_));
    const uint32_t length = in.u16();
    entry.name = in.bytes(length * sizeof(char16_t));
    return !entry.name.empty() && length <= longest_name;
  }

  bool parse_leaf(uint32_t offset, pe_rsrc_entry& entry) {
    util::ByteReader in = record_at(offset, pe_rsrc_leaf_size);
    util::ByteReader data = bytes_.at(uint64_t{in.u32()} - address_);
    entry.data = data.bytes(in.u32());
    entry.code_page = in.u32();
    end_ = std::max<uint64_t>(end_, data.position());
    return in.ok() && data.ok();
  }

  util::ByteReader bytes_;
  qiv_vma address_;
  uint64_t entries_left_;
  uint64_t end_ = 0;
  std::vector<uint32_t> ancestors_;
};

struct tree_sizes {
  uint64_t tables = 0;
  uint64_t leaves = 0;
  uint64_t names = 0;
  uint64_t data = 0;  // the last leaf's is not padded
  bool counts_fit = true;
};

void pe_rsrc_count_node(const pe_rsrc_directory& directory, tree_sizes& sizes) {
  sizes.tables += pe_rsrc_table_size;
  for (const std::vector<pe_rsrc_entry>* entries : {&directory.names, &directory.ids}) {
    if (entries->size() > UINT16_MAX) sizes.counts_fit = false;
    for (const pe_rsrc_entry& entry : *entries) {
      sizes.tables += pe_rsrc_entry_size;
      if (!entry.name.empty()) sizes.names += sizeof(uint16_t) + entry.name.size();
      if (entry.directory != nullptr) {
        pe_rsrc_count_node(*entry.directory, sizes);
      } else {
        sizes.leaves += pe_rsrc_leaf_size;
        sizes.data = util::align_up(sizes.data, data_alignment) + entry.data.size();
      }
    }
  }
}

// A writer for each run.
struct tree_output {
  util::ByteWriter tables;
  util::ByteWriter leaves;
  util::ByteWriter names;
  util::ByteWriter data;
  qiv_vma address;
};

uint32_t offset_of(const util::ByteWriter& run) { return static_cast<uint32_t>(run.position()); }

void pe_rsrc_write_directory(tree_output& out, const pe_rsrc_directory& directory);

void pe_rsrc_write_entry(tree_output& out, util::ByteWriter& slot, const pe_rsrc_entry& entry) {
  if (entry.name.empty()) {
    slot.u32(entry.id);
  } else {
    slot.u32(offset_of(out.names) | pe_rsrc_offset_flag);
    out.names.u16(static_cast<uint16_t>(entry.name.size() / sizeof(char16_t)));
    out.names.bytes(entry.name);
  }
  if (entry.directory != nullptr) {
    slot.u32(offset_of(out.tables) | pe_rsrc_offset_flag);
    return pe_rsrc_write_directory(out, *entry.directory);
  }
  slot.u32(offset_of(out.leaves));
  out.data.seek(util::align_up(out.data.position(), data_alignment));
  out.leaves.u32(offset_of(out.data) + out.address);
  out.leaves.u32(static_cast<uint32_t>(entry.data.size()));
  out.leaves.u32(entry.code_page);
  out.leaves.u32(0);
  out.data.bytes(entry.data);
}

void pe_rsrc_write_directory(tree_output& out, const pe_rsrc_directory& directory) {
  out.tables.u32(directory.characteristics);
  out.tables.u32(0);  // no time stamp, so that a link can be repeated
  out.tables.u16(directory.major_version);
  out.tables.u16(directory.minor_version);
  out.tables.u16(static_cast<uint16_t>(directory.names.size()));
  out.tables.u16(static_cast<uint16_t>(directory.ids.size()));
  util::ByteWriter slots{
      out.tables.skip((directory.names.size() + directory.ids.size()) * pe_rsrc_entry_size)};
  for (const pe_rsrc_entry& entry : directory.names) pe_rsrc_write_entry(out, slots, entry);
  for (const pe_rsrc_entry& entry : directory.ids) pe_rsrc_write_entry(out, slots, entry);
}

}  // namespace

pe_rsrc_status pe_rsrc_parse_tree(Bytes bytes, qiv_size size, qiv_vma address,
                                  pe_rsrc_directory& root) {
  if (bytes.size() < pe_rsrc_table_size) return pe_rsrc_status::corrupt;
  return TreeParser{bytes, address}.run(size, root);
}

bool pe_rsrc_write_tree(const pe_rsrc_directory& root, MutableBytes bytes, qiv_vma address) {
  tree_sizes sizes;
  pe_rsrc_count_node(root, sizes);
  const uint64_t names_start = sizes.tables + sizes.leaves;
  const uint64_t data_start = names_start + util::align_up(sizes.names, data_alignment);
  if (!sizes.counts_fit || data_start + sizes.data > bytes.size()) return false;
  const util::ByteWriter start{bytes};
  tree_output out{start, start.at(sizes.tables), start.at(names_start), start.at(data_start),
                  address};
  pe_rsrc_write_directory(out, root);
  return true;
}

}  // namespace qiv
