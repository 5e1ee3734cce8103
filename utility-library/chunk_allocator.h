// Where hash tables and object stacks get their blocks. A client with memory of its own derives
// from ChunkAllocator; whatever its functions need to know lives in the derived object.

#pragma once

#include <cstddef>

namespace util {

class ChunkAllocator {
 public:
  // Null when memory is short.
  virtual void* allocate(size_t size) = 0;
  virtual void release(void* block) = 0;

 protected:
  ~ChunkAllocator() = default;
};

// The C heap. The second ends the process when the heap is exhausted.
ChunkAllocator& heap_allocator();
ChunkAllocator& heap_or_exit_allocator();

}  // namespace util
