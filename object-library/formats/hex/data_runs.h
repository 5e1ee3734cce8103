// The sections of a format that has none: each run of data records with contiguous addresses is
// one. Recognition only measures a run. Its records are read again when its contents are wanted.

#pragma once

#include "object-library/core/file.h"
#include "utility-library/byte_writer.h"

namespace qiv {

class DataRuns {
 public:
  explicit DataRuns(qiv_file& file) : file_(file) {}

  // The record at `position` continues the current run, or starts a section.
  [[nodiscard]] bool add(qiv_vma address, size_t size, qiv_file_offset position);
  void end_run() { current_ = nullptr; }

 private:
  qiv_file& file_;
  qiv_section* current_ = nullptr;
};

// Fills `contents` from the records of the section's run.
using data_run_reader = bool (*)(qiv_file& file, const qiv_section& section,
                                 util::ByteWriter& contents);

// The run is read only once.
bool data_run_contents(qiv_file& file, qiv_section& section, MutableBytes buffer,
                       qiv_file_offset offset, data_run_reader read);

}  // namespace qiv
