// Real files, of which only so many may be open at once. When the limit is reached the least
// recently used one is closed, and it is opened again, at the same position, when it is next used.

#pragma once

#include <cstdio>
#include <string>

#include "object-library/core/types.h"

namespace qiv {

// Like `fopen`, but the descriptor is not passed on to child processes.
std::FILE* _qiv_real_fopen(const std::string& name, const char* mode);

// Makes `stream` the file's. Only a cacheable file is ever closed to make room: it must be one that
// can be opened again by its name. On failure the stream is still the caller's.
bool qiv_cache_init(qiv_file& file, std::FILE* stream, bool is_cacheable);

// Opens the file by its name, in its direction. An output replaces any file of that name.
bool qiv_open_file(qiv_file& file);

// Closes the C stream, if the file has one. The file itself stays usable.
bool qiv_cache_close(qiv_file& file);
bool qiv_cache_close_all();

}  // namespace qiv
