// The operands that make up nearly all of a compiler's output, read without the expression parser:
// a number; "size ptr seg:[base + scale*index + name + number]" with its terms in that order, where
// the size, the segment and all terms but one may be missing; a name and a number; "offset" and a
// name and a number. No such form holds a comma or a bracket that is not closed, so the reader
// finds the end of the operand as well.
//
// A name is read only where the parser would take it for a symbol: it is neither a register nor a
// word of the syntax. Its symbol is looked up once the operand has its place among the others, as
// the parser would look it up, and only a label or an undefined name is taken: an equate, which may
// be a number or a register, is left to the parser, as is any name while forward references wait
// to be frozen.

#pragma once

#include <string_view>

#include "assembler/config/x86/syntax/intel_simplify.h"

namespace kel::x86 {

struct plain_name {
  std::string_view text;  // empty if there is none
  bool is_in_brackets = false;
  bool is_alone_in_brackets = false;  // with nothing but a number beside it
  bool has_section_offset = false;    // "@SECREL32"
};

struct plain_operand {
  expression value;  // the number, to which the symbol is added
  intel_state parts;
  plain_name name;
};

// Gives what parsing and simplifying would, but for the symbol of a name, and returns the end of
// the operand: the ',' or the end of the text behind it. Null, with no message, for any other text.
char* read_plain_operand(char* start, plain_operand& operand);

// Finds or makes the symbol of the operand's name as the parser would, and completes the operand.
// False, with nothing made or changed, for a symbol that is to be left to the parser.
bool take_plain_symbol(plain_operand& operand);

}  // namespace kel::x86
