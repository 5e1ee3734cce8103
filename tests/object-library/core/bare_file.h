// A file in memory with a target made up by the test, for the parts of the core that need no
// format.

#pragma once

#include "object-library/core/open_close.h"
#include "object-library/core/target.h"
#include "object-library/io/memory_stream.h"

namespace qiv {

inline constexpr qiv_target bare_target{.name = "bare"};

inline OwnedFile bare_file(qiv_direction direction, const qiv_target& target = bare_target) {
  OwnedFile file{qiv_create("bare.o", nullptr)};
  _qiv_attach_memory_stream(*file);
  file->target = &target;
  file->direction = direction;
  return file;
}

}  // namespace qiv
