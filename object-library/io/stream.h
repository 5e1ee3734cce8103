// The operations through which a file's bytes are read and written. There are three kinds of
// stream: a real file in the open-file cache, a buffer in memory, and a source of the client's.

#pragma once

#include <sys/stat.h>

#include <optional>

#include "object-library/core/types.h"

namespace qiv {

enum class qiv_whence { start, current };

class qiv_iovec {
 public:
  virtual ~qiv_iovec() = default;

  // The number of bytes moved, or -1.
  virtual qiv_count read(MutableBytes buffer) = 0;
  virtual qiv_count write(Bytes bytes) = 0;

  virtual qiv_file_offset tell() = 0;

  // These leave the reason for a failure in errno.
  virtual bool seek(int64_t position, qiv_whence whence) = 0;
  virtual bool close() = 0;
  virtual bool flush() = 0;
  virtual bool stat(struct stat& status) = 0;

  // The bytes in place, from a stream that can map them. None of the library's can.
  virtual std::optional<Bytes> map(qiv_file_offset /*offset*/, size_t /*length*/) {
    return std::nullopt;
  }
};

}  // namespace qiv
