// The stream has no position of its own: it uses the one that the file keeps.

#include "object-library/io/memory_stream.h"

#include <algorithm>
#include <cerrno>

#include "object-library/core/file.h"

namespace qiv {
namespace {

class MemoryStream final : public qiv_iovec {
 public:
  MemoryStream(qiv_file& file, qiv_buffer contents) : file_(file), contents_(std::move(contents)) {}

  qiv_count read(MutableBytes buffer) override {
    const Bytes rest = contents_.bytes().subspan(std::min(file_.position, contents_.size()));
    if (rest.size() < buffer.size()) qiv_set_error(qiv_error::file_truncated);
    const size_t count = std::min(rest.size(), buffer.size());
    std::copy_n(rest.begin(), count, buffer.begin());
    return static_cast<qiv_count>(count);
  }

  qiv_count write(Bytes bytes) override {
    if (!extend_to(file_.position + bytes.size())) return -1;
    std::copy(bytes.begin(), bytes.end(), contents_.begin() + file_.position);
    return static_cast<qiv_count>(bytes.size());
  }

  qiv_file_offset tell() override { return file_.position; }

  bool seek(int64_t position, qiv_whence whence) override {
    const qiv_file_offset target =
        static_cast<uint64_t>(position) + (whence == qiv_whence::current ? file_.position : 0);
    if (static_cast<int64_t>(target) < 0) return refuse_seek(0);
    if (target <= contents_.size()) return true;
    return file_.writable() ? extend_to(target) : refuse_seek(contents_.size());
  }

  bool close() override { return true; }
  bool flush() override { return true; }

  bool stat(struct stat& status) override {
    status = {};
    status.st_size = static_cast<off_t>(contents_.size());
    return true;
  }

 private:
  bool extend_to(uint64_t size) {
    if (size <= contents_.size() || contents_.resize(size)) return true;
    errno = ENOMEM;
    return false;
  }

  bool refuse_seek(qiv_file_offset nearest) {
    file_.position = nearest;
    errno = EINVAL;
    return false;
  }

  qiv_file& file_;
  qiv_buffer contents_;
};

}  // namespace

void _qiv_attach_memory_stream(qiv_file& file, qiv_buffer contents) {
  file.stream = std::make_unique<MemoryStream>(file, std::move(contents));
  file.flags.set(QIV_FILE_IN_MEMORY);
  file.position = file.origin = 0;
  file.cached_size.reset();
}

}  // namespace qiv
