// One source file, handed out piece by piece: CR LF as LF, and scrubbed unless its first line or
// the command line says that it is canonical already.

#pragma once

#include <cstdint>
#include <cstdio>

#include "assembler/input/scrubber.h"
#include "assembler/input/string_buffer.h"

namespace kel {

inline constexpr size_t input_file_buffer_size = 32768;

class SourceFile {
 public:
  // No name means standard input. A file that cannot be opened is reported, and has no text.
  SourceFile(const char* name, bool scrubbed);
  ~SourceFile() { close(); }

  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  const char* name() const { return name_; }

  // Appends the next piece, which never ends inside a string. False when there is no more.
  bool append_next_piece(string_buffer& out);

 private:
  void read_block();
  void obey_first_line();
  size_t read_whole_lines();
  void close();

  const char* name_;
  std::FILE* stream_;  // closed as soon as its last byte is read
  bool scrubbed_;
  bool exhausted_ = false;
  uint64_t bytes_read_ = 0;
  string_buffer raw_;  // read, and not yet handed out
  Scrubber scrubber_;
};

}  // namespace kel
