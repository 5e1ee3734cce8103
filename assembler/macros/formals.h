// The formal parameters of a macro or of ".irp", with the values that the current call gave them.

#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kel {

enum class formal_kind { optional, required, variadic };

// Declared formals are numbered from 0. These are the others.
inline constexpr int qualifier_index = -1;
inline constexpr int argument_count_index = -2;
inline constexpr int local_name_index = -3;

struct formal_entry {
  std::string name;  // empty for those that an MRI call adds, which are reached by number
  std::string default_value;
  std::string actual;
  int index = 0;
  formal_kind kind = formal_kind::optional;

  std::string_view value() const { return actual.empty() ? default_value : actual; }
};

// Adding a formal moves the others.
class FormalList {
 public:
  // False when the name is taken. The formal is listed all the same, but cannot be found by name.
  bool add(formal_entry formal);

  // Forgets those that were added since the list had this size.
  void shrink_to(size_t size);

  formal_entry* find(std::string_view name);
  const formal_entry* find_by_index(int index) const;

  size_t size() const { return entries_.size(); }
  formal_entry& operator[](size_t place) { return entries_[place]; }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }

 private:
  std::vector<formal_entry> entries_;
  std::map<std::string, size_t, std::less<>> places_;
};

}  // namespace kel
