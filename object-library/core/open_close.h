// The life of a file. Every open gives null with the error set when it fails. A target is named as
// for `qiv_find_target`; without a name it comes from the environment, or is the default.

#pragma once

#include <cstdio>
#include <memory>

#include "object-library/core/file.h"
#include "object-library/core/target_registry.h"
#include "object-library/io/caller_stream.h"

namespace qiv {

inline constexpr int qiv_no_descriptor = -1;

// `mode` is that of `fopen`. A descriptor is used in place of the name, and is always consumed.
qiv_file* qiv_fopen(std::string_view name, qiv_target_name target, const char* mode,
                    int descriptor = qiv_no_descriptor);

qiv_file* qiv_openr(std::string_view name, qiv_target_name target = {});
qiv_file* qiv_fdopenr(std::string_view name, qiv_target_name target, int descriptor);
qiv_file* qiv_fdopenw(std::string_view name, qiv_target_name target, int descriptor);

// On success the stream belongs to the file.
qiv_file* qiv_openstreamr(std::string_view name, qiv_target_name target, std::FILE* stream);

// Reads from a source of the caller's, which `open` returns; null makes the call fail.
qiv_file* qiv_openr_iovec(std::string_view name, qiv_target_name target,
                          util::FunctionRef<std::unique_ptr<qiv_caller_source>(qiv_file&)> open);

// Creates the file on disk at once.
qiv_file* qiv_openw(std::string_view name, qiv_target_name target = {});

// An object without a stream, of the same target as `model`.
qiv_file* qiv_create(std::string_view name, const qiv_file* model);

// Turns a file from `qiv_create` into an output in memory, and that in turn into an input.
bool qiv_make_writable(qiv_file& file);
bool qiv_make_readable(qiv_file& file);

// Writes an output's contents, then closes. When the format fails to write or to clean up, the
// result is false and the file stays open; when only the stream fails, it is gone all the same.
bool qiv_close(qiv_file* file);

// Closes without writing.
bool qiv_close_all_done(qiv_file* file);

// Closes an input, or abandons an output, at the end of a scope. `qiv_close` consumes it: an output
// is then written, and is gone whatever the result.
struct AbandonFile {
  void operator()(qiv_file* file) const;
};
using OwnedFile = std::unique_ptr<qiv_file, AbandonFile>;
bool qiv_close(OwnedFile file);

}  // namespace qiv
