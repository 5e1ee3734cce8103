// The words and signs of Intel syntax, as operators of the expression parser. An operand is parsed
// as one expression, and only then taken apart.

#pragma once

#include <optional>
#include <string_view>

#include "assembler/expressions/expression.h"
#include "utility-library/scoped_value.h"

namespace kel::x86 {

namespace intel_op {

inline constexpr expr_op full_pointer{31};  // segment ":" offset
inline constexpr expr_op zmmword_ptr{49};
inline constexpr expr_op ymmword_ptr{50};
inline constexpr expr_op xmmword_ptr{51};
inline constexpr expr_op tbyte_ptr{52};
inline constexpr expr_op fword_ptr{53};
inline constexpr expr_op qword_ptr{54};
inline constexpr expr_op dword_ptr{55};
inline constexpr expr_op word_ptr{56};
inline constexpr expr_op byte_ptr{57};
inline constexpr expr_op far_ptr{58};
inline constexpr expr_op near_ptr{59};
inline constexpr expr_op short_branch{60};
inline constexpr expr_op offset{61};

}  // namespace intel_op

// Brackets may nest, and a sum may have terms, up to this number.
inline constexpr unsigned max_intel_depth = 2000;

struct intel_parse_state {
  bool in_operand = false;
  bool bracket_failed = false;
  unsigned open_brackets = 0;
};
inline constinit intel_parse_state intel_parse;

// While it lasts, Intel syntax has the operators that only an operand can give a meaning to.
class IntelOperandScope {
 public:
  IntelOperandScope();

 private:
  util::ScopedValue<intel_parse_state> state_;
};

// Gives ":" its rank, or takes it away, as the syntax in force requires.
void set_full_pointer_rank();

// The value of a type word such as "dword" that stands by itself.
std::optional<kel_value> intel_type_size(std::string_view name);

// The end of the type or operator word that starts at `name` and ends at `end`, with the "ptr"
// behind a type word; null for a name that is neither.
const char* end_of_intel_word(const char* name, const char* end);

// The end of the "ptr" behind a type word that ends at `end`, or `end` if there is none.
const char* end_of_ptr(const char* end);

// Reads a type word and its "ptr". Returns the text behind them and a blank, or null.
char* read_size_operator(char* text, expr_op& code);

// Reads "[expression]" at `input_position`, or leaves `result` absent.
void parse_brackets(expression& result);

}  // namespace kel::x86
