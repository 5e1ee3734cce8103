// A client's source reads at a given position, so the stream only has to keep one.

#include "object-library/io/caller_stream.h"

#include <cerrno>

#include "object-library/core/error.h"

namespace qiv {
namespace {

class CallerStream final : public qiv_iovec {
 public:
  explicit CallerStream(std::unique_ptr<qiv_caller_source> source) : source_(std::move(source)) {}
  ~CallerStream() override { close(); }

  qiv_count read(MutableBytes buffer) override {
    const qiv_count count = source_->read_at(buffer, position_);
    if (count < 0) return fail_count(qiv_error::system_call);
    position_ += static_cast<uint64_t>(count);
    if (static_cast<size_t>(count) < buffer.size()) qiv_set_error(qiv_error::file_truncated);
    return count;
  }

  qiv_count write(Bytes) override {
    errno = EBADF;
    return -1;
  }

  qiv_file_offset tell() override { return position_; }

  bool seek(int64_t position, qiv_whence whence) override {
    position_ = static_cast<uint64_t>(position) + (whence == qiv_whence::current ? position_ : 0);
    return true;
  }

  bool close() override {
    const auto source = std::move(source_);
    return source == nullptr || source->close();
  }

  bool flush() override { return true; }

  bool stat(struct stat& status) override {
    status = {};
    return source_->stat(status);
  }

 private:
  std::unique_ptr<qiv_caller_source> source_;
  qiv_file_offset position_ = 0;
};

}  // namespace

std::unique_ptr<qiv_iovec> _qiv_make_caller_stream(std::unique_ptr<qiv_caller_source> source) {
  return std::make_unique<CallerStream>(std::move(source));
}

}  // namespace qiv
