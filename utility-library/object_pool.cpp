// Small and big chunks lie in one list, newest first. A big chunk remembers how full the current
// small chunk was when it was made, which places it in time among the small blocks.

#include "utility-library/object_pool.h"

#include <cstdlib>

namespace util {

struct object_pool_chunk {
  object_pool_chunk* next;
  char* saved_ptr;  // null in a small chunk

  char* data() { return reinterpret_cast<char*>(this + 1); }
  bool is_small() const { return saved_ptr == nullptr; }
};

namespace {

constexpr size_t small_chunk_size = 4064;
constexpr size_t small_chunk_space = small_chunk_size - sizeof(object_pool_chunk);
constexpr size_t big_request = 512;

object_pool_chunk* add_chunk(object_pool& pool, size_t space, char* saved_ptr) {
  if (space > PTRDIFF_MAX - sizeof(object_pool_chunk)) return nullptr;
  void* memory = std::malloc(sizeof(object_pool_chunk) + space);
  if (memory == nullptr) return nullptr;
  pool.chunks = new (memory) object_pool_chunk{pool.chunks, saved_ptr};
  return pool.chunks;
}

bool add_small_chunk(object_pool& pool) {
  object_pool_chunk* chunk = add_chunk(pool, small_chunk_space, nullptr);
  if (chunk == nullptr) return false;
  pool.current_ptr = chunk->data();
  pool.current_space = small_chunk_space;
  return true;
}

bool lies_between(const void* address, const char* start, const char* end) {
  const auto number = [](const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); };
  return number(address) >= number(start) && number(address) < number(end);
}

char* end_of_small(object_pool_chunk& chunk) { return chunk.data() + small_chunk_space; }

bool holds(object_pool_chunk& chunk, const void* block) {
  return chunk.is_small() ? lies_between(block, chunk.data(), end_of_small(chunk))
                          : block == chunk.data();
}

// A moment in the pool's life: where the next small block would have gone.
struct Mark {
  object_pool_chunk* small_chunk;
  char* position;
};

Mark mark_before(object_pool_chunk& home, void* block) {
  if (home.is_small()) return {&home, static_cast<char*>(block)};
  object_pool_chunk* small_chunk = home.next;
  while (!small_chunk->is_small()) small_chunk = small_chunk->next;
  return {small_chunk, home.saved_ptr};
}

void run_newest_finalizer(object_pool& pool) {
  const auto* finalizer = std::exchange(pool.finalizers, pool.finalizers->next);
  finalizer->destroy(finalizer->object);
}

// Finalizers are small blocks, and their list is in the order of the chunks.
void run_finalizers_since(object_pool& pool, Mark mark) {
  for (object_pool_chunk* chunk = pool.chunks;; chunk = chunk->next) {
    if (!chunk->is_small()) continue;
    const bool is_last = chunk == mark.small_chunk;
    const char* start = is_last ? mark.position : chunk->data();
    while (lies_between(pool.finalizers, start, end_of_small(*chunk))) run_newest_finalizer(pool);
    if (is_last) return;
  }
}

void free_newest_chunk(object_pool& pool) {
  std::free(std::exchange(pool.chunks, pool.chunks->next));
}

bool is_big_chunk_from_before(const object_pool_chunk& chunk, Mark mark) {
  return lies_between(chunk.saved_ptr, mark.small_chunk->data(), mark.position + 1);
}

}  // namespace

OwnedPool object_pool_create() {
  OwnedPool pool{new (std::nothrow) object_pool};
  if (pool != nullptr && !add_small_chunk(*pool)) pool.reset();
  return pool;
}

void object_pool_free(object_pool* pool) {
  while (pool->finalizers != nullptr) run_newest_finalizer(*pool);
  while (pool->chunks != nullptr) free_newest_chunk(*pool);
  delete pool;
}

void* object_pool_alloc_in_new_chunk(object_pool& pool, size_t size) {
  if (size < big_request) return add_small_chunk(pool) ? object_pool_alloc(pool, size) : nullptr;
  object_pool_chunk* chunk = add_chunk(pool, size, pool.current_ptr);
  return chunk != nullptr ? chunk->data() : nullptr;
}

void object_pool_free_block(object_pool& pool, void* block) {
  object_pool_chunk* home = pool.chunks;
  while (home != nullptr && !holds(*home, block)) home = home->next;
  if (home == nullptr) std::abort();

  const Mark mark = mark_before(*home, block);
  run_finalizers_since(pool, mark);
  if (home->is_small()) {
    while (pool.chunks != home && !is_big_chunk_from_before(*pool.chunks, mark)) {
      free_newest_chunk(pool);
    }
  } else {
    const object_pool_chunk* survivor = home->next;
    while (pool.chunks != survivor) free_newest_chunk(pool);
  }
  pool.current_ptr = mark.position;
  pool.current_space = static_cast<size_t>(end_of_small(*mark.small_chunk) - mark.position);
}

}  // namespace util
