// ".rept", ".irp" and ".irpc". All the repetitions of a body are made at once, as one text, which
// is then read as if it had been written out.

#pragma once

#include <string_view>

#include "assembler/input/string_buffer.h"
#include "assembler/macros/body_collection.h"
#include "assembler/values.h"

namespace kel {

// Collects the block at the cursor and makes `count` copies of it the next input.
void repeat_block(kel_signed count, block_keywords keywords);

// The same, with the first `expander` in each copy replaced by the number of copies still to come.
void do_repeat_with_expander(kel_signed count, block_keywords keywords, std::string_view expander);

// The text of those copies.
string_buffer repeat_text(std::string_view body, kel_value count, std::string_view expander);

// Leaves the innermost repeat block early, and `extra` more that enclose it.
void skip_to_repeat_end(int extra);

}  // namespace kel
