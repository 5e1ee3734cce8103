// An input that the client reads for the library, from wherever it keeps the bytes.

#pragma once

#include <memory>

#include "object-library/io/stream.h"

namespace qiv {

class qiv_caller_source {
 public:
  virtual ~qiv_caller_source() = default;

  // The number of bytes read, or -1.
  virtual qiv_count read_at(MutableBytes buffer, qiv_file_offset position) = 0;

  virtual bool close() { return true; }

  // Fills in what it knows of a zeroed record. With the size known, damaged files fail sooner.
  virtual bool stat(struct stat& /*status*/) { return true; }
};

std::unique_ptr<qiv_iovec> _qiv_make_caller_stream(std::unique_ptr<qiv_caller_source> source);

}  // namespace qiv
