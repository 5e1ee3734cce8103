// The streams that are open form a list, most recently used first. A stream that was closed to make
// room keeps its object, and the file keeps its position.

#include "object-library/io/open_file_cache.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "object-library/core/file.h"
#include "utility-library/files.h"

namespace qiv {
namespace {

class CachedStream;

constinit struct {
  CachedStream* newest = nullptr;
  CachedStream* oldest = nullptr;
  size_t open_count = 0;
  size_t limit = 0;
} cache;

// An eighth of the process's descriptors, which leaves the rest to the client.
size_t open_file_limit() {
  constexpr long least = 10;
  if (cache.limit == 0) {
    rlimit limit{};
    const bool is_limited =
        getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
    const long descriptors = is_limited ? static_cast<long>(limit.rlim_cur) : sysconf(_SC_OPEN_MAX);
    cache.limit = static_cast<size_t>(std::max(descriptors / 8, least));
  }
  return cache.limit;
}

class CachedStream final : public qiv_iovec {
 public:
  CachedStream(qiv_file& file, std::FILE* stream, bool is_cacheable)
      : file_(file), is_cacheable_(is_cacheable) {
    attach(stream);
  }
  ~CachedStream() override { detach(); }

  static CachedStream* of(const qiv_file& file) {
    CachedStream* open = cache.newest;
    while (open != nullptr && open != file.stream.get()) open = open->older_;
    return open;
  }

  static bool make_room() {
    if (cache.open_count < open_file_limit()) return true;
    CachedStream* victim = cache.oldest;
    while (victim != nullptr && !victim->is_cacheable_) victim = victim->newer_;
    return victim == nullptr || victim->evict();
  }

  bool evict() {
    file_.position = tell();
    if (!detach()) return fail(qiv_error::system_call);
    return true;
  }

  qiv_count read(MutableBytes buffer) override {
    if (!ready_for(transfer::reading)) return -1;
    const size_t count = std::fread(buffer.data(), 1, buffer.size(), stream_);
    if (count < buffer.size()) {
      qiv_set_error(std::ferror(stream_) != 0 ? qiv_error::system_call : qiv_error::file_truncated);
      std::clearerr(stream_);
    }
    return static_cast<qiv_count>(count);
  }

  qiv_count write(Bytes bytes) override {
    if (!ready_for(transfer::writing)) return -1;
    const size_t count = std::fwrite(bytes.data(), 1, bytes.size(), stream_);
    return note_loss(count == bytes.size()) ? static_cast<qiv_count>(count) : -1;
  }

  qiv_file_offset tell() override {
    const off_t position = stream_ != nullptr ? ftello(stream_) : -1;
    return position >= 0 ? static_cast<qiv_file_offset>(position) : file_.position;
  }

  bool seek(int64_t position, qiv_whence whence) override {
    if (!qiv_cache_lookup_worker() || !flush()) return false;
    last_transfer_ = transfer::none;
    return fseeko(stream_, position, whence == qiv_whence::start ? SEEK_SET : SEEK_CUR) == 0;
  }

  // An output that has lost bytes fails here at the latest, even if they were lost when it was
  // closed to make room for another file.
  bool close() override {
    if (!detach()) return false;
    if (lost_output_error_ != 0) errno = lost_output_error_;
    return lost_output_error_ == 0;
  }

  bool flush() override {
    return last_transfer_ != transfer::writing || note_loss(std::fflush(stream_) == 0);
  }

  bool stat(struct stat& status) override {
    return qiv_cache_lookup_worker() && flush() && fstat(fileno(stream_), &status) == 0;
  }

 private:
  enum class transfer { none, reading, writing };

  void link_as_newest() {
    newer_ = nullptr;
    older_ = std::exchange(cache.newest, this);
    (older_ != nullptr ? older_->newer_ : cache.oldest) = this;
  }

  void unlink() {
    (newer_ != nullptr ? newer_->older_ : cache.newest) = older_;
    (older_ != nullptr ? older_->newer_ : cache.oldest) = newer_;
  }

  void attach(std::FILE* stream) {
    stream_ = stream;
    link_as_newest();
    ++cache.open_count;
  }

  bool detach() {
    if (stream_ == nullptr) return true;
    unlink();
    --cache.open_count;
    last_transfer_ = transfer::none;
    return note_loss(std::fclose(std::exchange(stream_, nullptr)) == 0);
  }

  bool note_loss(bool succeeded) {
    if (!succeeded && file_.writable() && lost_output_error_ == 0) lost_output_error_ = errno;
    return succeeded;
  }

  bool reopen() {
    if (!make_room()) return false;
    std::FILE* stream = _qiv_real_fopen(file_.name, file_.writable() ? "r+b" : "rb");
    if (stream == nullptr && file_.writable() && errno == ENOENT) {
      stream = _qiv_real_fopen(file_.name, "w+b");
    }
    if (stream == nullptr) return fail(qiv_error::system_call);
    is_cacheable_ = true;
    attach(stream);
    if (fseeko(stream, static_cast<off_t>(file_.position), SEEK_SET) != 0) {
      return fail(qiv_error::system_call);
    }
    return true;
  }

  // Makes this the most recently used stream, and opens it again if need be.
  bool qiv_cache_lookup_worker() {
    if (stream_ != nullptr) {
      unlink();
      link_as_newest();
    } else if (!reopen()) {
      _qiv_error_handler("reopening %pB: %s\n", file_, qiv_errmsg(qiv_get_error()));
      return false;
    }
    return true;
  }

  // A C stream must be positioned when it turns between reading and writing.
  bool ready_for(transfer next) {
    if (!qiv_cache_lookup_worker()) return false;
    const bool turns = last_transfer_ != transfer::none && last_transfer_ != next;
    if (turns && !seek(0, qiv_whence::current)) return fail(qiv_error::system_call);
    last_transfer_ = next;
    return true;
  }

  qiv_file& file_;
  std::FILE* stream_ = nullptr;
  CachedStream* newer_ = nullptr;
  CachedStream* older_ = nullptr;
  bool is_cacheable_;
  transfer last_transfer_ = transfer::none;
  int lost_output_error_ = 0;
};

// A new file, so that other links to the old one and programs running from it are left alone. An
// empty one is kept: it may be a temporary file that was made with care for this purpose.
std::FILE* create_output(const std::string& name) {
  struct stat status {};
  if (stat(name.c_str(), &status) == 0 && status.st_size != 0) {
    util::remove_if_ordinary_file(name.c_str());
  }
  return _qiv_real_fopen(name, "w+b");
}

}  // namespace

std::FILE* _qiv_real_fopen(const std::string& name, const char* mode) {
  std::FILE* stream = std::fopen(name.c_str(), mode);
  if (stream != nullptr) fcntl(fileno(stream), F_SETFD, FD_CLOEXEC);
  return stream;
}

bool qiv_cache_init(qiv_file& file, std::FILE* stream, bool is_cacheable) {
  if (!qiv_assert(stream != nullptr)) return fail(qiv_error::invalid_operation);
  if (!CachedStream::make_room()) return false;
  file.stream = std::make_unique<CachedStream>(file, stream, is_cacheable);
  file.position = file.stream->tell();
  return true;
}

bool qiv_open_file(qiv_file& file) {
  // A stream that was closed opens itself again on its next use, and keeps what was written.
  if (file.stream != nullptr) return true;
  if (!CachedStream::make_room()) return false;
  std::FILE* stream = file.writable() ? create_output(file.name) : _qiv_real_fopen(file.name, "rb");
  if (stream == nullptr) return fail(qiv_error::system_call);
  return qiv_cache_init(file, stream, true);
}

bool qiv_cache_close(qiv_file& file) {
  CachedStream* stream = CachedStream::of(file);
  return stream == nullptr || stream->evict();
}

bool qiv_cache_close_all() {
  bool all_closed = true;
  while (cache.newest != nullptr) all_closed = cache.newest->evict() && all_closed;
  return all_closed;
}

}  // namespace qiv
