// Formals are kept in the order of their declaration, with an index by name beside them.

#include "assembler/macros/formals.h"

#include <utility>

namespace kel {

bool FormalList::add(formal_entry formal) {
  const bool is_new = formal.name.empty() || places_.emplace(formal.name, size()).second;
  entries_.push_back(std::move(formal));
  return is_new;
}

void FormalList::shrink_to(size_t size) {
  for (; entries_.size() > size; entries_.pop_back()) {
    if (find(entries_.back().name) == &entries_.back()) places_.erase(entries_.back().name);
  }
}

formal_entry* FormalList::find(std::string_view name) {
  const auto found = places_.find(name);
  return found != places_.end() ? &entries_[found->second] : nullptr;
}

const formal_entry* FormalList::find_by_index(int index) const {
  for (const formal_entry& formal : entries_) {
    if (formal.index == index) return &formal;
  }
  return nullptr;
}

}  // namespace kel
