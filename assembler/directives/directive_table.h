// Directives by name. The target, the object format, the standard set and the call-frame module
// each have a constant table; the first of them that names a directive wins.

#pragma once

#include <cstddef>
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

// A statement's text with this many bytes readable may be searched for a repeated directive.
inline constexpr size_t repeated_statement_room = 2 * sizeof(uint64_t);

// Remembers the directive that `pseudo_op_find` has just found by the start of its statement:
// the `length` bytes of `text` are its name with the dot, as written, and the character behind the
// name. `text` has `repeated_statement_room` bytes readable.
void pseudo_op_remember_statement(const char* text, size_t length, const pseudo_op_entry& entry);

// A directive remembered when `text` begins as its statement did, and the length of its
// name with the dot; null otherwise. `text` has `repeated_statement_room` bytes readable.
const pseudo_op_entry* pseudo_op_find_repeated(const char* text, size_t& name_length);

// The same search in the hash table alone, which the quicker index in front of it must agree with.
const pseudo_op_entry* pseudo_op_find_in_hash_table(std::string_view name);

void read_print_statistics(std::FILE* stream);

}  // namespace kel
