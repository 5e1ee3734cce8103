// The source files that a listing shows. The text of each file that the assembler reads is kept as
// it is read, and listed from memory: the file may be gone or changed by the end, and the process
// may have no descriptor to spare. Other files, such as the high-level sources that line
// directives name, are read line by line while the listing is printed.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kel {

struct listed_file {
  std::string_view file_name;
  uint32_t number = 0;            // by which records name it
  bool can_be_read_again = true;  // not so for standard input, a pipe or a device
  bool at_end = false;            // also when it could not be opened
  uint32_t line_number = 0;       // of the last line read

  // Where each line read so far starts, and the next one.
  std::vector<uint64_t> line_starts{0};

  bool is_kept = false;
  std::vector<char> kept_text;  // with room behind its end for a vector scan, once it is listed
  size_t kept_size = 0;
};

// Finds or makes the record.
listed_file& listing_file_info(std::string_view name);

listed_file& listed_file_numbered(uint32_t number);

// The next line, cut to less than `width` characters. At the end of the file it ends in "...". The
// text is good until the next line is read.
std::string_view listing_read_source_line(listed_file& file, size_t width);

// A line that has been passed already, good for as long.
std::string_view listing_reread_source_line(listed_file& file, uint32_t line, size_t width);

void listing_close_source();

}  // namespace kel
