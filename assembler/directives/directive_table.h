// Directives by name. The target, the object format, the standard set and the call-frame module
// each have a constant table; the first of them that names a directive wins.

#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

namespace kel {

// A handler reads its operands at `input_position` and finishes with `require_end_of_statement`
// or `skip_rest_of_statement`.
using directive_handler = void (*)(int argument);

struct pseudo_op_entry {
  std::string_view name;  // without the dot
  directive_handler handler;
  int argument = 0;
};

using pseudo_op_table = std::span<const pseudo_op_entry>;

void pseudo_op_tables_begin();
void pseudo_op_insert(pseudo_op_table table);

// Takes the name in lower case and without its dot.
const pseudo_op_entry* pseudo_op_find(std::string_view name);

// Where the index counts the finds of the directive that `pseudo_op_find` has just found, for a
// caller that finds it again by other means and counts those finds there; null when the index did
// not find it.
uint32_t* pseudo_op_find_count(const pseudo_op_entry& entry);

// What a caller remembers of a find holds while the count of settings stands (settings_count.h):
// each change of the tables moves it.
// The same search in the hash table alone, which the quicker index in front of it must agree with.
const pseudo_op_entry* pseudo_op_find_in_hash_table(std::string_view name);

void read_print_statistics(std::FILE* stream);

}  // namespace kel
