// Joins strings with one allocation.

#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace util {

using StringPieces = std::initializer_list<std::string_view>;

size_t string_concat_length(StringPieces pieces);
std::string string_concat(StringPieces pieces);

// Replaces `text`, which may itself be one of the pieces.
void string_reconcat(std::string& text, StringPieces pieces);

// Joins into the caller's buffer, which must have room for the pieces and a NUL.
char* string_concat_into(std::span<char> buffer, StringPieces pieces);

// The same, into a buffer that the program has named beforehand.
extern std::span<char> string_concat_buffer;
char* string_concat_static(StringPieces pieces);

}  // namespace util
