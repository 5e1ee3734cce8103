// The chunks of an object stack. A new chunk is an eighth larger than the object that moves into
// it, so a long object is copied only a logarithmic number of times.

#include "utility-library/object_stack.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "utility-library/bytes.h"

namespace util {
namespace {

constexpr size_t largest_object = UINT32_MAX;
constexpr size_t growth_slack = 100;

uintptr_t address_of(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

[[noreturn]] void allocation_failed() {
  object_stack_alloc_failed_handler();
  std::abort();
}

char* first_object(const object_stack& stack, object_stack_chunk* chunk) {
  char* contents = reinterpret_cast<char*>(chunk + 1);
  return contents + (-address_of(contents) & stack.alignment_mask);
}

// An empty object may lie at a chunk's very end, but none at its start.
bool holds(const object_stack_chunk* chunk, const void* object) {
  return address_of(chunk) < address_of(object) && address_of(object) <= address_of(chunk->limit);
}

void push_chunk(object_stack& stack, size_t size) {
  size = std::max(size, sizeof(object_stack_chunk) + stack.alignment_mask);
  auto* memory = static_cast<char*>(stack.allocator->allocate(size));
  if (memory == nullptr) allocation_failed();
  stack.chunk = new (memory) object_stack_chunk{memory + size, stack.chunk};
  stack.chunk_limit = stack.chunk->limit;
  stack.object_base = stack.next_free = first_object(stack, stack.chunk);
  stack.maybe_empty_object = false;
}

}  // namespace

void (*object_stack_alloc_failed_handler)() = object_stack_report_exhausted;

void object_stack_report_exhausted() {
  std::fputs("memory exhausted\n", stderr);
  std::exit(EXIT_FAILURE);
}

void object_stack_begin(object_stack& stack, size_t chunk_size, size_t alignment,
                        ChunkAllocator& allocator) {
  stack = {.chunk_size = chunk_size != 0 ? chunk_size : object_stack_default_chunk_size,
           .alignment_mask = (alignment != 0 ? alignment : object_stack_default_alignment) - 1,
           .allocator = &allocator};
  push_chunk(stack, stack.chunk_size);
}

void object_stack_new_chunk(object_stack& stack, size_t length) {
  const std::string_view object{stack.object_base, object_stack_object_size(stack)};
  if (!range_fits(object.size() + stack.alignment_mask, length, largest_object))
    allocation_failed();
  const size_t needed = object.size() + length + stack.alignment_mask;

  object_stack_chunk* old = stack.chunk;
  const bool held_nothing_else =
      !stack.maybe_empty_object && object.data() == first_object(stack, old);
  push_chunk(stack, std::max(needed + object.size() / 8 + growth_slack, stack.chunk_size));
  object_stack_grow(stack, object);
  if (held_nothing_else) {
    stack.chunk->prev = old->prev;
    stack.allocator->release(old);
  }
}

void object_stack_free(object_stack& stack, void* object) {
  while (stack.chunk != nullptr && !holds(stack.chunk, object)) {
    stack.allocator->release(std::exchange(stack.chunk, stack.chunk->prev));
    stack.maybe_empty_object = true;
  }
  if (stack.chunk == nullptr && object != nullptr) std::abort();
  stack.object_base = stack.next_free = static_cast<char*>(object);
  stack.chunk_limit = stack.chunk != nullptr ? stack.chunk->limit : nullptr;
}

bool object_stack_contains(const object_stack& stack, const void* address) {
  const object_stack_chunk* chunk = stack.chunk;
  while (chunk != nullptr && !holds(chunk, address)) chunk = chunk->prev;
  return chunk != nullptr;
}

size_t object_stack_memory_used(const object_stack& stack) {
  size_t total = 0;
  for (const object_stack_chunk* chunk = stack.chunk; chunk != nullptr; chunk = chunk->prev) {
    total += address_of(chunk->limit) - address_of(chunk);
  }
  return total;
}

}  // namespace util
