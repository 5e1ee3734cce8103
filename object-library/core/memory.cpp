// Every size passes the same limit before it reaches the heap or a pool.

#include "object-library/core/memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "object-library/core/file.h"

namespace qiv {
namespace {

// Hands out memory from the C heap or a file's pool, and turns a refusal into null with
// `no_memory` set. `is_allowed` screens a size before the request, and `checked` judges the result
// after it, where null for a size of 0 is no failure, since `malloc` may return that. `qiv_buffer`
// builds on the heap functions, and string copies on the pool ones.
void* checked(void* block, uint64_t size) {
  if (block == nullptr && size != 0) return fail(qiv_error::no_memory);
  return block;
}

bool is_allowed(uint64_t size) { return size < qiv_allocation_limit; }

}  // namespace

void* qiv_malloc(uint64_t size) {
  return checked(is_allowed(size) ? std::malloc(size) : nullptr, size);
}

void* qiv_zmalloc(uint64_t size) {
  return checked(is_allowed(size) ? std::calloc(size, 1) : nullptr, size);
}

// A size of 0 counts as 1, so that a null result always leaves the old block alone.
void* qiv_realloc(void* block, uint64_t size) {
  size = std::max<uint64_t>(size, 1);
  return checked(is_allowed(size) ? std::realloc(block, size) : nullptr, size);
}

void* qiv_realloc_or_free(void* block, uint64_t size) {
  // Owns the old block during the call, so a failure frees it. After a success `realloc` has
  // already disposed of it.
  util::HeapBlock<void> old{block};
  void* resized = qiv_realloc(old.get(), size);
  if (resized != nullptr) old.release();
  return resized;
}

std::optional<qiv_buffer> qiv_buffer::create(uint64_t size) {
  qiv_buffer buffer;
  if (size == 0) return buffer;
  buffer.block_.reset(static_cast<uint8_t*>(qiv_zmalloc(size)));
  if (buffer.block_ == nullptr) return std::nullopt;
  buffer.size_ = buffer.capacity_ = size;
  return buffer;
}

bool qiv_buffer::resize(uint64_t size) {
  if (size > capacity_) {
    // Doubles at least: from 100, a request for 101 gives 200 and one for 500 gives 500. The
    // doubling stops just below the limit, so it cannot make a permitted request fail.
    const uint64_t capacity = std::max(size, std::min(2 * capacity_, qiv_allocation_limit - 1));
    void* grown = qiv_realloc(block_.get(), capacity);
    if (grown == nullptr) return false;
    block_.release();
    block_.reset(static_cast<uint8_t*>(grown));
    capacity_ = capacity;
  }
  // Also clears bytes left by an earlier shrink: after sizes 10, 4 and 8, bytes 4 to 7 are zeroed
  // again. `end()` still uses the old size here.
  if (size > size_) std::memset(end(), 0, size - size_);
  size_ = size;
  return true;
}

bool qiv_buffer::append(Bytes bytes) {
  // Growing may move the block, so `bytes` must not point into this buffer.
  if (!resize(size_ + bytes.size())) return false;
  std::copy(bytes.begin(), bytes.end(), end() - bytes.size());
  return true;
}

util::object_pool* _qiv_pool(qiv_file& file) {
  if (file.pool == nullptr) return fail(qiv_error::no_memory);
  return file.pool.get();
}

void* qiv_alloc(qiv_file& file, uint64_t size) {
  if (file.pool == nullptr || !is_allowed(size)) return fail(qiv_error::no_memory);
  // The added 1 makes a null block a failure even for a size of 0.
  return checked(util::object_pool_alloc(*file.pool, size), size + 1);
}

void* qiv_zalloc(qiv_file& file, uint64_t size) {
  void* block = qiv_alloc(file, size);
  return block != nullptr ? std::memset(block, 0, size) : nullptr;
}

void qiv_release(qiv_file& file, void* block) { util::object_pool_free_block(*file.pool, block); }

std::optional<std::string_view> qiv_copy_string(qiv_file& file, std::string_view text) {
  return _qiv_copy_string_to(qiv_alloc(file, text.size() + 1), text);
}

std::optional<std::string_view> _qiv_copy_string_to(void* block, std::string_view text) {
  if (block == nullptr) return std::nullopt;
  char* copy = static_cast<char*>(block);
  // `copy` returns the count copied, which is the place of the NUL: "abc" puts it at index 3 of 4
  // bytes.
  copy[text.copy(copy, text.size())] = '\0';
  return std::string_view{copy, text.size()};
}

}  // namespace qiv
