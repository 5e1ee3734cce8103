// The library's memory. A request of 2 GiB or more, or one that the system refuses, fails with
// `no_memory` and never ends the process. Sizes are 64-bit, so that no product of a count from a
// file wraps before it is checked.

#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "object-library/core/error.h"
#include "utility-library/memory.h"
#include "utility-library/object_pool.h"

namespace qiv {

inline constexpr uint64_t qiv_allocation_limit = uint64_t{1} << 31;

// Blocks of the C heap, released with `free`.
void* qiv_malloc(uint64_t size);
void* qiv_zmalloc(uint64_t size);
void* qiv_realloc(void* block, uint64_t size);
void* qiv_realloc_or_free(void* block, uint64_t size);

// Bytes on the heap, for anything whose size an input decides. Converts to a span.
class qiv_buffer {
 public:
  // The bytes are zero.
  static std::optional<qiv_buffer> create(uint64_t size);

  qiv_buffer() = default;
  qiv_buffer(qiv_buffer&& other) noexcept { *this = std::move(other); }
  qiv_buffer& operator=(qiv_buffer&& other) noexcept {
    block_ = std::move(other.block_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
  }

  // New bytes are zero, and growth is geometric. A failure leaves the buffer as it was.
  [[nodiscard]] bool resize(uint64_t size);
  [[nodiscard]] bool append(Bytes bytes);

  uint8_t* data() const { return block_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint8_t* begin() const { return data(); }
  uint8_t* end() const { return data() + size_; }
  MutableBytes bytes() const { return {data(), size_}; }

 private:
  util::HeapBlock<uint8_t> block_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Memory from a file's pool lasts until the file is closed.
void* qiv_alloc(qiv_file& file, uint64_t size);
void* qiv_zalloc(qiv_file& file, uint64_t size);

// Frees a block from `qiv_alloc`, and everything that came from the pool after it.
void qiv_release(qiv_file& file, void* block);

// Null, with the error set, after `_qiv_free_cached_info`.
util::object_pool* _qiv_pool(qiv_file& file);

// A record in the file's pool. Its destructor runs when the memory goes, so it may own containers.
template <typename T, typename... Arguments>
T* qiv_new(qiv_file& file, Arguments&&... arguments) {
  util::object_pool* pool = _qiv_pool(file);
  if (pool == nullptr) return nullptr;
  T* record = util::object_pool_new<T>(*pool, std::forward<Arguments>(arguments)...);
  if (record == nullptr) return fail(qiv_error::no_memory);
  return record;
}

template <typename T>
std::optional<std::span<T>> qiv_new_array(qiv_file& file, uint64_t count) {
  static_assert(std::is_trivially_destructible_v<T>);
  if (count >= qiv_allocation_limit) return fail(qiv_error::no_memory);
  T* first = static_cast<T*>(qiv_alloc(file, count * sizeof(T)));
  if (first == nullptr) return std::nullopt;
  for (size_t i = 0; i < count; ++i) new (first + i) T();
  return std::span<T>{first, count};
}

// A copy in the file's pool, with a NUL behind it.
std::optional<std::string_view> qiv_copy_string(qiv_file& file, std::string_view text);

// The same into a block just allocated, which may be null.
std::optional<std::string_view> _qiv_copy_string_to(void* block, std::string_view text);

}  // namespace qiv
