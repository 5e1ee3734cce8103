// The pieces are measured first and copied second.

#include "utility-library/strings.h"

#include <cstdlib>

namespace util {

std::span<char> string_concat_buffer;

size_t string_concat_length(StringPieces pieces) {
  size_t length = 0;
  for (const std::string_view piece : pieces) length += piece.size();
  return length;
}

std::string string_concat(StringPieces pieces) {
  std::string text;
  text.reserve(string_concat_length(pieces));
  for (const std::string_view piece : pieces) text += piece;
  return text;
}

void string_reconcat(std::string& text, StringPieces pieces) { text = string_concat(pieces); }

char* string_concat_into(std::span<char> buffer, StringPieces pieces) {
  if (string_concat_length(pieces) >= buffer.size()) std::abort();
  char* end = buffer.data();
  for (const std::string_view piece : pieces) end += piece.copy(end, piece.size());
  *end = '\0';
  return buffer.data();
}

char* string_concat_static(StringPieces pieces) {
  return string_concat_into(string_concat_buffer, pieces);
}

}  // namespace util
