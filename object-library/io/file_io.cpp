// A member of an archive shares the stream, and the position, of the outermost file that it lies
// in. Each operation finds that file and translates between the two.

#include "object-library/io/file_io.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "object-library/core/byte_order.h"
#include "object-library/core/file.h"

namespace qiv {
namespace {

struct Outermost {
  qiv_file& file;
  qiv_file_offset offset;  // of the inner file's first byte

  qiv_iovec* stream() const {
    if (file.stream == nullptr) return fail(qiv_error::invalid_operation);
    return file.stream.get();
  }
};

bool shares_stream(const qiv_file& file) {
  return file.stream == nullptr && file.is_embedded_member();
}

Outermost outermost_of(qiv_file& file) {
  qiv_file* outer = &file;
  qiv_file_offset offset = file.origin;
  while (shares_stream(*outer)) {
    outer = outer->container;
    offset += outer->origin;
  }
  return {*outer, offset};
}

// A member that has been rebuilt in memory is no longer bound by the size in its header.
const qiv_member_data* member_bounds(const qiv_file& file) {
  return file.flags.has(QIV_FILE_IN_MEMORY) ? nullptr : file.member_data.get();
}

qiv_error error_for_errno() {
  return errno == ENOMEM ? qiv_error::no_memory : qiv_error::system_call;
}

}  // namespace

qiv_count qiv_bread(MutableBytes buffer, qiv_file& file) {
  const Outermost outer = outermost_of(file);
  if (const qiv_member_data* member = member_bounds(file)) {
    const qiv_file_offset at = outer.file.position - outer.offset;
    if (at >= member->parsed_size) return fail_count(qiv_error::invalid_operation);
    if (buffer.size() > member->parsed_size - at) {
      buffer = buffer.first(member->parsed_size - at);
      qiv_set_error(qiv_error::file_truncated);
    }
  }
  qiv_iovec* stream = outer.stream();
  if (stream == nullptr) return -1;
  const qiv_count count = buffer.empty() ? 0 : stream->read(buffer);
  if (count > 0) outer.file.position += static_cast<uint64_t>(count);
  return count;
}

qiv_count qiv_bwrite(Bytes bytes, qiv_file& file) {
  const Outermost outer = outermost_of(file);
  qiv_iovec* stream = outer.stream();
  if (stream == nullptr) return -1;
  const qiv_count count = bytes.empty() ? 0 : stream->write(bytes);
  if (count < 0) return fail_count(error_for_errno());
  outer.file.position += static_cast<uint64_t>(count);
  if (static_cast<size_t>(count) < bytes.size()) {
    errno = ENOSPC;
    qiv_set_error(qiv_error::system_call);
  }
  return count;
}

bool qiv_seek(qiv_file& file, int64_t position, qiv_whence whence) {
  const Outermost outer = outermost_of(file);
  qiv_iovec* stream = outer.stream();
  if (stream == nullptr) return false;

  const qiv_file_offset target = static_cast<uint64_t>(position) +
                                 (whence == qiv_whence::start ? outer.offset : outer.file.position);
  if (target == outer.file.position) return true;
  if (!stream->seek(static_cast<int64_t>(target), qiv_whence::start)) {
    // A position that is impossible in itself came from a damaged file.
    return fail(errno == EINVAL ? qiv_error::file_truncated : error_for_errno());
  }
  outer.file.position = target;
  return true;
}

qiv_file_offset qiv_tell(qiv_file& file) {
  const Outermost outer = outermost_of(file);
  if (outer.file.stream == nullptr) return 0;
  outer.file.position = outer.file.stream->tell();
  return outer.file.position - outer.offset;
}

bool qiv_flush(qiv_file& file) {
  const auto& stream = outermost_of(file).file.stream;
  if (stream != nullptr && !stream->flush()) return fail(qiv_error::system_call);
  return true;
}

bool qiv_stat(qiv_file& file, struct stat& status) {
  qiv_iovec* stream = outermost_of(file).stream();
  if (stream == nullptr) return false;
  if (!stream->stat(status)) return fail(qiv_error::system_call);
  return true;
}

std::optional<Bytes> qiv_mmap(qiv_file& file, qiv_file_offset offset, size_t length) {
  const Outermost outer = outermost_of(file);
  qiv_iovec* stream = outer.stream();
  return stream != nullptr ? stream->map(outer.offset + offset, length) : std::nullopt;
}

int64_t qiv_get_mtime(qiv_file& file) {
  if (file.mtime_known) return file.mtime;
  struct stat status {};
  if (!qiv_stat(file, status)) return 0;
  file.mtime = status.st_mtime;
  return file.mtime;
}

qiv_file_offset qiv_get_size(qiv_file& file) {
  if (!file.cached_size || file.writable()) {
    struct stat status {};
    file.cached_size = qiv_stat(file, status) ? std::max<off_t>(status.st_size, 0) : 0;
  }
  return *file.cached_size;
}

qiv_file_offset qiv_get_file_size(qiv_file& file) {
  const qiv_member_data* member = member_bounds(file);
  if (member == nullptr || !file.is_embedded_member()) return qiv_get_size(file);
  if (member->is_compressed) return member->parsed_size;
  return std::min<qiv_file_offset>(member->parsed_size, qiv_get_size(*file.container));
}

bool qiv_read_exactly(qiv_file& file, MutableBytes buffer) {
  return buffer.empty() || qiv_bread(buffer, file) == static_cast<qiv_count>(buffer.size());
}

bool qiv_read_at(qiv_file& file, qiv_file_offset position, MutableBytes buffer) {
  return qiv_seek(file, static_cast<int64_t>(position)) && qiv_read_exactly(file, buffer);
}

bool qiv_write_all(qiv_file& file, Bytes bytes) {
  return qiv_bwrite(bytes, file) == static_cast<qiv_count>(bytes.size());
}

bool qiv_write_at(qiv_file& file, qiv_file_offset position, Bytes bytes) {
  return qiv_seek(file, static_cast<int64_t>(position)) && qiv_write_all(file, bytes);
}

bool qiv_write_bigendian_4byte_int(qiv_file& file, uint32_t value) {
  std::array<uint8_t, sizeof value> bytes{};
  qiv_putb32(value, bytes.data());
  return qiv_write_all(file, bytes);
}

bool qiv_file_holds(qiv_file& file, qiv_file_offset position, uint64_t size) {
  const qiv_file_offset file_size = qiv_get_file_size(file);
  if (size == 0 || file_size == 0 || util::range_fits(position, size, file_size)) return true;
  return fail(qiv_error::file_truncated);
}

std::optional<qiv_buffer> qiv_read_block(qiv_file& file, qiv_file_offset position, uint64_t size) {
  if (!qiv_file_holds(file, position, size)) return std::nullopt;
  auto block = qiv_buffer::create(size);
  if (block && size > 0 && !qiv_read_at(file, position, *block)) return std::nullopt;
  return block;
}

std::optional<MutableBytes> qiv_read_into_pool(qiv_file& file, qiv_file_offset position,
                                               uint64_t size) {
  if (!qiv_file_holds(file, position, size)) return std::nullopt;
  const auto block = qiv_new_array<uint8_t>(file, size);
  if (block && size > 0 && !qiv_read_at(file, position, *block)) return std::nullopt;
  return block;
}

}  // namespace qiv
