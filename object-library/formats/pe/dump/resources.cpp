// Prints the resource tree as it lies in the section, up to the first damage. Every step returns
// the highest offset that it has reached, which tells whether anything follows the tree.

#include <algorithm>

#include "object-library/formats/pe/dump/tables.h"
#include "object-library/formats/pe/resource_tree.h"

namespace qiv {
namespace {

using util::print;

// Walks the tree of directories, entries and leaves in the .rsrc section and prints a line for
// each part it reaches. Directories and entries call each other in turn, and the highest offset
// comes back up through the return values, with damaged_ standing above them all. After a tree
// ends, run looks for further data and tries it as another tree. The places of the first name and
// the first leaf data are kept on the way and printed at the end, even after damage.
constexpr std::string_view level_names[] = {"Type", "Name", "Language"};
// A directory passes its indent plus 1 to its entries, and they pass theirs plus 1 to a
// subdirectory, so a level costs 2.
constexpr uint32_t indent_per_level = 2;

// Some tools pad the section to more than the alignment that they give it.
constexpr uint64_t tolerated_padding = 4;

class ResourcePrinter {
 public:
  // A section of 4096 bytes has room for 512 entries of 8 bytes. Meeting more than that means that
  // some are visited twice, so the count bounds the walk. The other members are computed from
  // end_, which must stay declared before them.
  ResourcePrinter(std::FILE* stream, Bytes contents, qiv_vma address)
      : stream_(stream),
        contents_(contents),
        end_(contents.size()),
        damaged_(end_ + 1),
        bias_(address),
        entries_left_(end_ / pe_rsrc_entry_size) {}

  void run(uint64_t alignment) {
    for (uint64_t position = 0; position < end_;) {
      // An undamaged directory returns at least the end of its own entries, so the position moves
      // forward in each round and the loop ends.
      const uint64_t reached = pe_rsrc_print_directory(0, position);
      if (reached == damaged_) {
        print(stream_, "Corrupt .rsrc section detected!\n");
        break;
      }
      const uint64_t aligned = util::align_up(reached, alignment);
      bias_ += static_cast<qiv_vma>(aligned - position);
      position = find_extra_data(aligned);
    }
    if (strings_start_) print(stream_, " String table starts at offset: %#03x\n", *strings_start_);
    if (data_start_) print(stream_, " Resources start at offset: %#03x\n", *data_start_);
  }

 private:
  uint64_t find_extra_data(uint64_t tree_end) const {
    if (tree_end + tolerated_padding == end_) return end_;
    // An alignment that has moved tree_end past the contents finds nothing here, and the caller
    // gets end_.
    const size_t found = util::as_text(contents_.rest()).find_first_not_of('\0', tree_end + 1);
    if (found == std::string_view::npos) return end_;
    print(stream_, "\nWARNING: Extra data in .rsrc section - it will be ignored by Windows:\n");
    return found;
  }

  uint64_t pe_rsrc_print_directory(uint32_t indent, uint64_t position) {
    // One byte must follow the 16 of the table: at position 0x30, a section of 0x40 bytes counts
    // as damaged.
    if (position + pe_rsrc_table_size >= end_) return damaged_;
    print(stream_, "%03x %*.s ", position, indent, "");
    const uint32_t level = indent / indent_per_level;
    // Indents 0, 2 and 4 have names and 6 is refused. This limits the recursion too, so a
    // directory that points back at itself comes to an end.
    if (level >= std::size(level_names)) {
      print(stream_, "<unknown directory type: %d>\n", indent);
      return damaged_;
    }
    util::ByteReader in = contents_.at(position);
    const uint32_t characteristics = in.u32();
    const uint32_t time_stamp = in.u32();
    const pe_version version{in.u16(), in.u16()};
    const uint32_t name_count = in.u16();
    const uint32_t id_count = in.u16();
    print(stream_, "%s Table: Char: %d, Time: %08lx, Ver: %d/%d, Num Names: %d, IDs: %d\n",
          level_names[level], characteristics, time_stamp, version.major, version.minor, name_count,
          id_count);

    uint64_t highest = 0;
    position += pe_rsrc_table_size;
    // Named entries come first, and those with an ID follow without a gap.
    for (uint32_t i = 0; i < name_count + id_count; ++i, position += pe_rsrc_entry_size) {
      highest = std::max(highest, pe_rsrc_print_entry(indent + 1, i < name_count, position));
      // damaged_ is end_ + 1, so damage further down passes this test and travels up through the
      // levels unchanged.
      if (highest >= end_) return highest;
    }
    return std::max(highest, position);
  }

  uint64_t pe_rsrc_print_entry(uint32_t indent, bool is_named, uint64_t position) {
    // Entries that share directories could fill any amount of output.
    if (position + pe_rsrc_entry_size >= end_ || entries_left_-- == 0) return damaged_;
    print(stream_, "%03x %*.s Entry: ", position, indent, "");
    util::ByteReader in = contents_.at(position);
    if (!is_named) {
      // Either branch takes one word, so the next read yields the value.
      print(stream_, "ID: %#08lx", in.u32());
    } else if (!print_name(in.u32())) {
      return damaged_;
    }
    const uint32_t value = in.u32();
    print(stream_, ", Value: %#08lx\n", value);
    // The flag marks a subdirectory: 0x80000030 leads to the directory at offset 0x30, while 0x30
    // is the offset of a leaf.
    if ((value & pe_rsrc_offset_flag) == 0) return print_leaf(indent, value);
    const uint32_t offset = value & ~pe_rsrc_offset_flag;
    // Offset 0 is the root itself and cannot be a child.
    return offset != 0 ? pe_rsrc_print_directory(indent + 1, offset) : damaged_;
  }

  bool print_name(uint32_t word) {
    // A flagged word holds an offset, as 0x80000120 does for 0x120. Any other is taken as a
    // relative address: with a bias of 0x5000, 0x5120 gives the same 0x120.
    const uint32_t offset =
        word - ((word & pe_rsrc_offset_flag) != 0 ? pe_rsrc_offset_flag : bias_);
    if (offset == 0 || offset + sizeof(uint16_t) >= end_) {
      print(stream_, "<corrupt string offset: %#lx>\n", word);
      return false;
    }
    // This is the first name met in the walk, not the lowest.
    if (!strings_start_) strings_start_ = offset;
    util::ByteReader in = contents_.at(offset);
    const uint32_t length = in.u16();
    print(stream_, "name: [val: %08lx len %d]: ", word, length);
    if (length * sizeof(char16_t) >= in.remaining()) {
      print(stream_, "<corrupt string length: %#x>\n", length);
      return false;
    }
    for (uint32_t i = 0; i < length; ++i) {
      // Only the low byte of a UTF-16 unit is kept, so U+0141 comes out as A. Control characters
      // take caret form, 9 becoming ^I, and a zero byte prints nothing.
      const auto low = static_cast<uint8_t>(in.u16());
      if (low >= ' ') {
        print(stream_, "%c", low);
      } else if (low != 0) {
        print(stream_, "^%c", low + '@');
      }
    }
    return true;
  }

  uint64_t print_leaf(uint32_t indent, uint64_t position) {
    if (position + pe_rsrc_leaf_size >= end_) return damaged_;
    util::ByteReader in = contents_.at(position);
    const qiv_vma address = in.u32();
    const qiv_size size = in.u32();
    print(stream_, "%03x %*.s  Leaf: Addr: %#08lx, Size: %#08lx, Codepage: %d\n", position, indent,
          "", address, size, in.u32());
    const uint32_t reserved = in.u32();
    // An address below the bias wraps to a large offset, which the range check refuses.
    const uint32_t offset = address - bias_;
    if (reserved != 0 || !util::range_fits(offset, size, end_)) return damaged_;
    if (!data_start_) data_start_ = offset;
    return uint64_t{offset} + size;
  }

  std::FILE* stream_;
  util::ByteReader contents_;
  uint64_t end_;
  uint64_t damaged_;  // the result for a damaged tree, which is higher than any other
  qiv_vma bias_;      // turns a relative address into an offset
  uint64_t entries_left_;
  std::optional<uint32_t> strings_start_;
  std::optional<uint32_t> data_start_;
};

}  // namespace

void pe_print_resources(qiv_file& file, std::FILE* stream) {
  // Found by name alone; the data directory is not consulted.
  qiv_section* section = pe_stored_section(file, ".rsrc");
  if (section == nullptr) return;
  const std::optional<qiv_buffer> contents = qiv_malloc_and_get_section(file, *section);
  if (!contents) return;
  std::fflush(stream);
  print(stream, "\nThe .rsrc Resource Directory section:\n");
  ResourcePrinter{stream, *contents, section->vma - pe_image_base(file)}.run(
      uint64_t{1} << section->alignment_power);
}

}  // namespace qiv
