// Memory for records that die together. Small blocks are carved from shared chunks and a large one
// gets a chunk of its own. The pool is released as a whole or back to one of its blocks, and
// answers a request that it cannot meet with null.
//
// An object made with `object_pool_new` is destroyed when its memory goes, so a record in a pool
// may own vectors and maps.

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "utility-library/bytes.h"

namespace util {

struct object_pool_chunk;

// Stands in front of an object that needs its destructor run.
struct object_pool_finalizer {
  object_pool_finalizer* next;
  void (*destroy)(void* object);
  void* object;
};

struct object_pool {
  char* current_ptr = nullptr;
  size_t current_space = 0;
  object_pool_chunk* chunks = nullptr;          // newest first
  object_pool_finalizer* finalizers = nullptr;  // newest first
};

inline constexpr size_t object_pool_alignment = alignof(void*);

void object_pool_free(object_pool* pool);

struct FreePool {
  void operator()(object_pool* pool) const { object_pool_free(pool); }
};
using OwnedPool = std::unique_ptr<object_pool, FreePool>;

// Null when memory is short.
OwnedPool object_pool_create();

// Frees `block` and every block allocated after it.
void object_pool_free_block(object_pool& pool, void* block);

// The slow half of `object_pool_alloc`.
void* object_pool_alloc_in_new_chunk(object_pool& pool, size_t size);

inline void* object_pool_alloc(object_pool& pool, size_t length) {
  const size_t size = align_up(length == 0 ? 1 : length, object_pool_alignment);
  if (size < length) return nullptr;
  if (size > pool.current_space) return object_pool_alloc_in_new_chunk(pool, size);
  pool.current_space -= size;
  return std::exchange(pool.current_ptr, pool.current_ptr + size);
}

// Null when memory is short. An object with a destructor is not a block to free back to.
template <typename T, typename... Arguments>
T* object_pool_new(object_pool& pool, Arguments&&... arguments) {
  static_assert(alignof(T) <= object_pool_alignment);
  void* note = nullptr;
  if constexpr (!std::is_trivially_destructible_v<T>) {
    note = object_pool_alloc(pool, sizeof(object_pool_finalizer));
    if (note == nullptr) return nullptr;
  }
  void* memory = object_pool_alloc(pool, sizeof(T));
  if (memory == nullptr) return nullptr;
  if constexpr (!std::is_trivially_destructible_v<T>) {
    const auto destroy = [](void* object) { static_cast<T*>(object)->~T(); };
    pool.finalizers = new (note) object_pool_finalizer{pool.finalizers, destroy, memory};
  }
  return new (memory) T{std::forward<Arguments>(arguments)...};
}

}  // namespace util
