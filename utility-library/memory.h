// Allocation that never returns failure: a request that cannot be met ends the process with one
// report. A size of 0 counts as 1. Blocks are released with `free`.

#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace util {

// Names the program in the out-of-memory report. The name is not copied.
void memory_set_program_name(const char* name);

[[noreturn]] void memory_allocation_failed(size_t size);

void* malloc_or_exit(size_t size);
void* calloc_or_exit(size_t count, size_t element_size);
void* realloc_or_exit(void* block, size_t size);
char* strdup_or_exit(const char* text);

struct FreeBlock {
  void operator()(void* block) const { std::free(block); }
};

// Owns a block of the C heap.
template <typename T>
using HeapBlock = std::unique_ptr<T, FreeBlock>;

}  // namespace util
