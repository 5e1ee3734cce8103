// Lends the cursor to a text that the assembler made itself, so that the ordinary parsers read it.

#include "assembler/input/cursor.h"

#include <cstring>

#include "assembler/messages/messages.h"

namespace kel {
namespace {

constinit struct {
  char* position = nullptr;
  char* limit = nullptr;
} saved_cursor;

}  // namespace

void temp_ilp(char* text) {
  kel_check(!input_from_string && text != nullptr);
  saved_cursor.position = std::exchange(input_position, text);
  saved_cursor.limit = std::exchange(input_limit, text + std::strlen(text));
  input_from_string = true;
}

void restore_ilp() {
  kel_check(input_from_string);
  input_position = saved_cursor.position;
  input_limit = saved_cursor.limit;
  input_from_string = false;
}

}  // namespace kel
