// An array whose capacity is settled before it is filled, so that its elements never move. A small
// one lies within the object, and a large one on the heap.

#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

#include "utility-library/memory.h"

namespace util {

template <typename T, size_t inline_capacity>
class BoundedStore {
  static_assert(std::is_trivially_destructible_v<T>);

 public:
  // Not defaulted: that would have `{}` clear all the inline elements.
  BoundedStore() {}
  BoundedStore(const BoundedStore&) = delete;
  BoundedStore& operator=(const BoundedStore&) = delete;

  // Empties the store. When memory is short it has room for nothing.
  void reset(size_t capacity) {
    const bool is_large = capacity > inline_capacity;
    heap_.reset(is_large ? static_cast<T*>(std::malloc(capacity * sizeof(T))) : nullptr);
    elements_ = is_large ? heap_.get() : inline_elements_;
    capacity_ = elements_ != nullptr ? capacity : 0;
    size_ = 0;
  }

  size_t size() const { return size_; }
  const T& operator[](size_t index) const { return elements_[index]; }
  T& operator[](size_t index) { return elements_[index]; }
  void truncate(size_t size) { size_ = size; }

  // Null when the store is full.
  T* add(const T& element) {
    return size_ < capacity_ ? new (&elements_[size_++]) T{element} : nullptr;
  }

 private:
  T* elements_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  HeapBlock<T> heap_;
  union {
    T inline_elements_[inline_capacity];
  };
};

}  // namespace util
