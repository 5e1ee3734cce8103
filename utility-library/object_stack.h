// A stack of objects in chained chunks. The topmost object grows in place until it is finished; if
// it outgrows its chunk it moves to a new one, so hold offsets into it and not pointers. Finished
// objects never move. Freeing an object frees everything made after it, and no destructor is run.

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

#include "utility-library/chunk_allocator.h"

namespace util {

struct object_stack_chunk {
  char* limit;
  object_stack_chunk* prev;
};

inline constexpr size_t object_stack_default_chunk_size = 4064;
inline constexpr size_t object_stack_default_alignment = 8;

// A plain record without a destructor: a stack lasts until `object_stack_free` of null, and most
// last as long as the process.
struct object_stack {
  size_t chunk_size = 0;  // may be changed at any time; it counts from the next chunk on
  object_stack_chunk* chunk = nullptr;
  char* object_base = nullptr;
  char* next_free = nullptr;
  char* chunk_limit = nullptr;
  size_t alignment_mask = 0;
  ChunkAllocator* allocator = nullptr;
  bool maybe_empty_object = false;  // a finished empty object may lie at the chunk's start
};

// Called when a chunk cannot be had; it must not return.
extern void (*object_stack_alloc_failed_handler)();
[[noreturn]] void object_stack_report_exhausted();

// Gives the stack its first chunk. A size or alignment of 0 means the default.
void object_stack_begin(object_stack& stack, size_t chunk_size = 0, size_t alignment = 0,
                        ChunkAllocator& allocator = heap_or_exit_allocator());

// Moves the growing object to a new chunk that has room for `length` more bytes.
void object_stack_new_chunk(object_stack& stack, size_t length);

// Frees `object` and all that came after it. Null frees everything, and the stack must then be
// begun again.
void object_stack_free(object_stack& stack, void* object);

bool object_stack_contains(const object_stack& stack, const void* address);
size_t object_stack_memory_used(const object_stack& stack);

inline char* object_stack_base(const object_stack& stack) { return stack.object_base; }
inline char* object_stack_next_free(const object_stack& stack) { return stack.next_free; }

inline size_t object_stack_object_size(const object_stack& stack) {
  return static_cast<size_t>(stack.next_free - stack.object_base);
}

inline size_t object_stack_room(const object_stack& stack) {
  return static_cast<size_t>(stack.chunk_limit - stack.next_free);
}

inline void object_stack_make_room(object_stack& stack, size_t count) {
  if (object_stack_room(stack) < count) object_stack_new_chunk(stack, count);
}

// Adds `count` unwritten bytes to the growing object and returns the first. The fast form is for
// callers that have made sure of the room.
inline char* object_stack_blank_fast(object_stack& stack, size_t count) {
  return std::exchange(stack.next_free, stack.next_free + count);
}

inline char* object_stack_blank(object_stack& stack, size_t count) {
  object_stack_make_room(stack, count);
  return object_stack_blank_fast(stack, count);
}

// Gives back the last `count` bytes of the growing object.
inline void object_stack_shrink(object_stack& stack, size_t count) { stack.next_free -= count; }

inline void object_stack_1grow(object_stack& stack, char byte) {
  *object_stack_blank(stack, 1) = byte;
}

inline void object_stack_grow(object_stack& stack, std::string_view data) {
  data.copy(object_stack_blank(stack, data.size()), data.size());
}

inline void object_stack_grow0(object_stack& stack, std::string_view data) {
  char* copy = object_stack_blank(stack, data.size() + 1);
  copy[data.copy(copy, data.size())] = '\0';
}

// Ends the growing object and returns its start.
inline char* object_stack_finish(object_stack& stack) {
  char* object = stack.object_base;
  if (stack.next_free == object) stack.maybe_empty_object = true;
  const size_t padding = -reinterpret_cast<uintptr_t>(stack.next_free) & stack.alignment_mask;
  stack.next_free =
      padding < object_stack_room(stack) ? stack.next_free + padding : stack.chunk_limit;
  stack.object_base = stack.next_free;
  return object;
}

inline char* object_stack_alloc(object_stack& stack, size_t size) {
  object_stack_blank(stack, size);
  return object_stack_finish(stack);
}

inline char* object_stack_copy(object_stack& stack, std::string_view data) {
  object_stack_grow(stack, data);
  return object_stack_finish(stack);
}

// Like `object_stack_copy`, with a NUL after the copy.
inline char* object_stack_copy0(object_stack& stack, std::string_view data) {
  object_stack_grow0(stack, data);
  return object_stack_finish(stack);
}

template <typename T, typename... Arguments>
T* object_stack_new(object_stack& stack, Arguments&&... arguments) {
  static_assert(std::is_trivially_destructible_v<T>);
  static_assert(alignof(T) <= object_stack_default_alignment);
  return new (object_stack_alloc(stack, sizeof(T))) T{std::forward<Arguments>(arguments)...};
}

}  // namespace util
