// Every open starts from the same named record and differs only in the stream that it attaches.

#include "object-library/core/open_close.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "object-library/core/recognition.h"
#include "object-library/core/target.h"
#include "object-library/io/memory_stream.h"
#include "object-library/io/open_file_cache.h"

namespace qiv {
namespace {

// Opens, converts and closes `qiv_file` records. `new_file` prepares a record, and an
// `UnopenedFile` holds it until a stream is attached, so an early return deletes it; success
// releases the bare pointer to the caller. Closing an output runs `write_contents`, `clean_up` and
// `close_stream_and_delete` in that order, because the target's functions need the record that the
// last step destroys.
struct DeleteFile {
  void operator()(qiv_file* file) const { _qiv_delete_file(file); }
};
using UnopenedFile = std::unique_ptr<qiv_file, DeleteFile>;

// Null means either that no record could be made or that the target was not found; in the second
// case the record is deleted on return.
UnopenedFile new_file(std::string_view name, qiv_target_name target, qiv_direction direction) {
  UnopenedFile file{_qiv_new_file()};
  if (file == nullptr || qiv_find_target(target, file.get()) == nullptr) return nullptr;
  file->name = name;
  file->direction = direction;
  return file;
}

// Runs a clean-up that must not disturb the errno of the failure that called for it.
template <typename Cleanup>
Failure after(Cleanup cleanup) {
  // Calls such as `fclose` may overwrite errno. The empty `Failure` converts to the caller's own
  // failure result, so a caller can return this call directly.
  const int error_number = errno;
  cleanup();
  errno = error_number;
  return {};
}

Failure after_closing(int descriptor) {
  return after([&] {
    if (descriptor != qiv_no_descriptor) close(descriptor);
  });
}

qiv_direction direction_of(std::string_view mode) {
  // The plus sign is tested first, because "r+b" also starts with "r". So "rb" gives read, "r+b"
  // both, and "wb" or "ab" write.
  if (mode.find('+') != std::string_view::npos) return qiv_direction::both;
  return mode.starts_with('r') ? qiv_direction::read : qiv_direction::write;
}

// Adds the execute permissions that the creation mask allows.
void make_executable(const std::string& name) {
  struct stat status {};
  if (stat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
  // `umask` tells the mask only by replacing it, so the second call puts it back.
  const mode_t mask = umask(0);
  umask(mask);
  // With permissions 0644, a mask of 022 gives 0755 and one of 077 gives 0744. `ACCESSPERMS` drops
  // the file type and the set-ID bits.
  chmod(name.c_str(), ACCESSPERMS & (status.st_mode | ((S_IXUSR | S_IXGRP | S_IXOTH) & ~mask)));
}

bool write_contents(qiv_file& file) {
  // A file that is not writable counts as written, so closing an input goes on to the clean-up.
  return !file.writable() || file.target->_write_contents[file.format](file);
}

bool clean_up(qiv_file& file) {
  return file.target == nullptr || file.target->_close_and_cleanup(file);
}

bool close_stream_and_delete(qiv_file* file) {
  // Takes ownership first, so the record is deleted even when closing the stream fails.
  const UnopenedFile doomed{file};
  if (file->stream != nullptr && !file->stream->close()) return fail(qiv_error::system_call);
  // Only a pure output qualifies: a file opened for both directions keeps its permissions, and an
  // output in memory has no file on disk to change.
  if (file->direction == qiv_direction::write && !file->flags.has(QIV_FILE_IN_MEMORY) &&
      file->flags.has(QIV_FILE_EXECUTABLE | QIV_FILE_DYNAMIC)) {
    make_executable(file->name);
  }
  return true;
}

}  // namespace

qiv_file* qiv_fopen(std::string_view name, qiv_target_name target, const char* mode,
                    int descriptor) {
  UnopenedFile file = new_file(name, target, direction_of(mode));
  if (file == nullptr) return after_closing(descriptor);

  const bool by_name = descriptor == qiv_no_descriptor;
  std::FILE* stream = by_name ? _qiv_real_fopen(file->name, mode) : fdopen(descriptor, mode);
  if (stream == nullptr) {
    qiv_set_error(qiv_error::system_call);
    // A failed `fdopen` leaves the descriptor open, so it is closed here. For an open by name this
    // closes nothing.
    return after_closing(descriptor);
  }
  // The stream owns the descriptor by now, so `fclose` ends both; closing the descriptor as well
  // would close it twice.
  if (!qiv_cache_init(*file, stream, by_name)) return after([&] { std::fclose(stream); });
  return file.release();
}

qiv_file* qiv_openr(std::string_view name, qiv_target_name target) {
  return qiv_fopen(name, target, "rb");
}

qiv_file* qiv_fdopenr(std::string_view name, qiv_target_name target, int descriptor) {
  // Fails for a descriptor that is not open, -1 included, so this function never falls through to
  // opening by name.
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0) {
    qiv_set_error(qiv_error::system_call);
    return after_closing(descriptor);
  }
  // The C library refuses a mode that asks for more than the descriptor allows. "w" does not
  // truncate here.
  const int access = flags & O_ACCMODE;
  // The mode also decides the file's direction through `direction_of`: a read-write descriptor
  // gives "r+b" and so `both`.
  const char* mode = access == O_RDONLY ? "rb" : access == O_WRONLY ? "wb" : "r+b";
  return qiv_fopen(name, target, mode, descriptor);
}

qiv_file* qiv_fdopenw(std::string_view name, qiv_target_name target, int descriptor) {
  UnopenedFile file{qiv_fdopenr(name, target, descriptor)};
  if (file == nullptr) return nullptr;
  if (!file->writable()) return fail(qiv_error::invalid_operation);
  // A read-write descriptor arrives as `both`. Closing adds execute permissions only when the
  // direction is exactly `write`.
  file->direction = qiv_direction::write;
  return file.release();
}

qiv_file* qiv_openstreamr(std::string_view name, qiv_target_name target, std::FILE* stream) {
  UnopenedFile file = new_file(name, target, qiv_direction::read);
  // On failure only the record is deleted, and the stream stays with the caller.
  return file != nullptr && qiv_cache_init(*file, stream, false) ? file.release() : nullptr;
}

qiv_file* qiv_openr_iovec(std::string_view name, qiv_target_name target,
                          util::FunctionRef<std::unique_ptr<qiv_caller_source>(qiv_file&)> open) {
  UnopenedFile file = new_file(name, target, qiv_direction::read);
  // `open` sees a record that already has its name and direction, and is not called when there is
  // no record.
  auto source = file != nullptr ? open(*file) : nullptr;
  if (source == nullptr) return nullptr;
  file->stream = _qiv_make_caller_stream(std::move(source));
  return file.release();
}

qiv_file* qiv_openw(std::string_view name, qiv_target_name target) {
  UnopenedFile file = new_file(name, target, qiv_direction::write);
  return file != nullptr && qiv_open_file(*file) ? file.release() : nullptr;
}

qiv_file* qiv_create(std::string_view name, const qiv_file* model) {
  qiv_file* file = _qiv_new_file();
  if (file == nullptr) return nullptr;
  file->name = name;
  // The direction is not set here, since `qiv_make_writable` refuses a file that already has one.
  if (model != nullptr) file->target = model->target;
  qiv_set_format(*file, qiv_format::object);
  return file;
}

bool qiv_make_writable(qiv_file& file) {
  if (file.direction != qiv_direction::none || file.target == nullptr) {
    return fail(qiv_error::invalid_operation);
  }
  _qiv_attach_memory_stream(file);
  file.direction = qiv_direction::write;
  return true;
}

bool qiv_make_readable(qiv_file& file) {
  if (file.direction != qiv_direction::write || !file.flags.has(QIV_FILE_IN_MEMORY)) {
    return fail(qiv_error::invalid_operation);
  }
  // Both steps work on the output's target and format data, so they come before the reset. If
  // either fails, the file keeps its direction.
  if (!write_contents(file) || !clean_up(file)) return false;

  file.arch = &qiv_default_arch;
  // Recognition searches only while the format is unknown; otherwise it just compares formats.
  file.format = qiv_format::unknown;
  file.direction = qiv_direction::read;
  // Lets recognition try all its targets instead of insisting on the one that wrote the file.
  file.target_was_defaulted = true;
  file.output_started = file.mtime_known = false;
  file.position = file.origin = 0;
  file.cached_size.reset();
  file.container = nullptr;
  file.out_symbols = nullptr;
  file.symbol_count = 0;
  file.format_data = nullptr;
  file.client_data = nullptr;
  qiv_section_list_clear(file);
  // The result does not depend on recognition: when no target knows the contents, the format stays
  // unknown and the call still returns true.
  qiv_check_format(file, qiv_format::object);
  return true;
}

bool qiv_close(qiv_file* file) { return write_contents(*file) && qiv_close_all_done(file); }

bool qiv_close_all_done(qiv_file* file) { return clean_up(*file) && close_stream_and_delete(file); }

bool qiv_close(OwnedFile file) {
  // `release` is reached only after both steps succeed. Until then `file` owns the record, and its
  // deleter disposes of it after a failure.
  return write_contents(*file) && clean_up(*file) && close_stream_and_delete(file.release());
}

void AbandonFile::operator()(qiv_file* file) const {
  // Keeps errno for a caller that leaves its scope because of an earlier failure. The result of
  // the clean-up is ignored, as the record goes either way.
  after([&] { clean_up(*file); });
  _qiv_delete_file(file);
}

}  // namespace qiv
