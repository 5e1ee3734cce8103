// Reading and writing at a file's position. Positions count from the file's own start, so a format
// cannot tell an archive member from a whole file, and cannot read beyond the member.

#pragma once

#include "object-library/core/memory.h"
#include "object-library/io/stream.h"

namespace qiv {

// The number of bytes moved, or -1. A short count sets the error as well.
qiv_count qiv_bread(MutableBytes buffer, qiv_file& file);
qiv_count qiv_bwrite(Bytes bytes, qiv_file& file);

// True on success, like all the rest.
[[nodiscard]] bool qiv_seek(qiv_file& file, int64_t position,
                            qiv_whence whence = qiv_whence::start);
qiv_file_offset qiv_tell(qiv_file& file);
[[nodiscard]] bool qiv_flush(qiv_file& file);
[[nodiscard]] bool qiv_stat(qiv_file& file, struct stat& status);
std::optional<Bytes> qiv_mmap(qiv_file& file, qiv_file_offset offset, size_t length);

// 0 when it is not known.
int64_t qiv_get_mtime(qiv_file& file);

// The size of the stream, and the size of the file itself, which for a member is less. 0 when it
// is not known.
qiv_file_offset qiv_get_size(qiv_file& file);
qiv_file_offset qiv_get_file_size(qiv_file& file);

// All of the bytes, or failure.
[[nodiscard]] bool qiv_read_exactly(qiv_file& file, MutableBytes buffer);
[[nodiscard]] bool qiv_read_at(qiv_file& file, qiv_file_offset position, MutableBytes buffer);
[[nodiscard]] bool qiv_write_all(qiv_file& file, Bytes bytes);
[[nodiscard]] bool qiv_write_at(qiv_file& file, qiv_file_offset position, Bytes bytes);
[[nodiscard]] bool qiv_write_bigendian_4byte_int(qiv_file& file, uint32_t value);

// Fails with `file_truncated` when the range is known to pass the file's end. Ask before a count
// from a header drives an allocation.
[[nodiscard]] bool qiv_file_holds(qiv_file& file, qiv_file_offset position, uint64_t size);

// Reads a range after that check: to the heap, or to the file's pool.
std::optional<qiv_buffer> qiv_read_block(qiv_file& file, qiv_file_offset position, uint64_t size);
std::optional<MutableBytes> qiv_read_into_pool(qiv_file& file, qiv_file_offset position,
                                               uint64_t size);

}  // namespace qiv
