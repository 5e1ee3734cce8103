// The two allocators over the C heap.

#include "utility-library/chunk_allocator.h"

#include "utility-library/memory.h"

namespace util {
namespace {

class HeapAllocator final : public ChunkAllocator {
 public:
  constexpr explicit HeapAllocator(bool exits) : exits_(exits) {}

  void* allocate(size_t size) override { return exits_ ? malloc_or_exit(size) : std::malloc(size); }
  void release(void* block) override { std::free(block); }

 private:
  bool exits_;
};

constinit HeapAllocator heap{false};
constinit HeapAllocator heap_or_exit{true};

}  // namespace

ChunkAllocator& heap_allocator() { return heap; }
ChunkAllocator& heap_or_exit_allocator() { return heap_or_exit; }

}  // namespace util
