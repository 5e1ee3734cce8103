// The rows of the line table while they are collected: each ties a place in a code section to a
// place in the source.

#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "assembler/debug/code_position.h"
#include "utility-library/flag_set.h"

namespace kel {

using line_flags = util::FlagSet<struct line_flags_tag, uint8_t>;
inline constexpr line_flags LINE_IS_STMT{0x1};
inline constexpr line_flags LINE_BASIC_BLOCK{0x2};
inline constexpr line_flags LINE_PROLOGUE_END{0x4};
inline constexpr line_flags LINE_EPILOGUE_BEGIN{0x8};

// The defaults are those with which a line program starts.
struct line_location {
  uint32_t file = 1;
  uint32_t line = 1;  // 0 gives no row
  uint32_t column = 0;
  uint32_t isa = 0;
  uint32_t discriminator = 0;
  line_flags flags = LINE_IS_STMT;
  symbol* view = nullptr;
};

// A row as it is kept: a source has one for nearly every instruction, so the parts of its location
// that few rows have, the isa, the discriminator and the view, are kept apart, for the rows that
// have them.
class line_row {
 public:
  line_row() = default;
  line_row(frag_position position, const line_location& location)
      : fragment_(position.fragment),
        unexpanded_offset_(position.unexpanded_offset()),
        file_(location.file),
        line_(location.line),
        column_(location.column),
        flags_(location.flags) {
    if (location.isa != 0 || location.discriminator != 0 || location.view != nullptr) {
      keep_rare_part(location);
    }
  }

  frag_position position() const { return {fragment_, unexpanded_offset_}; }
  line_location location() const {
    line_location location{.file = file_, .line = line_, .column = column_, .flags = flags_};
    if (rare_ != 0) add_rare_part(location);
    return location;
  }
  symbol* view() const;
  void set_view(symbol& view);

 private:
  void keep_rare_part(const line_location& location);
  void add_rare_part(line_location& location) const;

  frag* fragment_ = nullptr;
  kel_value unexpanded_offset_ = 0;
  uint32_t file_ = 1;
  uint32_t line_ = 1;
  uint32_t column_ = 0;
  uint32_t rare_ = 0;  // the number of its rare part, from 1 on; 0 for none
  line_flags flags_ = LINE_IS_STMT;
};
static_assert(sizeof(line_row) <= 32, "a row is to stay within half a cache line");

// Rows in blocks of a fixed size. Growing never copies them or holds their room twice, and the line
// table gives back each block as soon as it has written its rows, which is when memory is scarcest.
// A source may have thousands of code sections with a few rows each, so the first block starts
// small and doubles until it has the size of the others.
class line_row_list {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  line_row& operator[](size_t index) { return row(index); }
  const line_row& operator[](size_t index) const { return row(index); }
  line_row& front() { return row(0); }
  line_row& back() { return row(size_ - 1); }

  void push_back(const line_row& added) {
    if (size_ == capacity_) grow();
    row(size_++) = added;
  }
  void append(const line_row_list& other, size_t first);  // the rows of `other` from `first` on

  // Gives back every block whose rows all lie before `index`. Those rows are not to be read again.
  void release_before(size_t index) {
    while (released_blocks_ < index / block_rows) blocks_[released_blocks_++].reset();
  }

 private:
  static constexpr size_t block_rows = 4096;  // so that a block is a large allocation of its own
  static constexpr size_t first_block_rows = 8;

  line_row& row(size_t index) const { return blocks_[index / block_rows][index % block_rows]; }
  void grow();

  std::vector<std::unique_ptr<line_row[]>> blocks_;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t released_blocks_ = 0;
};

struct line_section_rows {
  qiv::qiv_section* section = nullptr;
  std::map<int32_t, line_row_list> subsections;
  line_row_list rows;  // of all subsections in order, once `line_rows_join` has run
};

// In the order in which they got their first rows.
std::deque<line_section_rows>& sections_with_rows();

// The location that ".loc" changes.
line_location& current_line_location();

// Makes the current location that of the next instruction's row, or of a row at once if it has a
// view.
void line_location_announce();

// Records, at the current position, the row of an announced location that no instruction took.
void line_location_flush();

bool any_location_announced();

// From now on only ".loc" makes rows, and no other debug information is generated.
void stop_automatic_rows();

// Puts each section's rows in one list, and settles the views that had to wait for that.
void line_rows_join();

// Gives back the memory of the rows once the line table has been written. The sections stay.
void line_rows_release();

}  // namespace kel
