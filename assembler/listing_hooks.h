// All that the assembler's core knows of the listing. Each listed statement gets a record and
// starts a frag of its own, and every frag points to the record under which it was made. Nothing is
// printed before the end of assembly, when the frags hold their final bytes and addresses.

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kel {

struct listing_line;

// The newest record, for each new frag to point to. Null when no listing is made.
inline constinit listing_line* current_listing_line = nullptr;

// Starts a record for the current statement, unless its line has one. Does nothing when no listing
// is made, but callers that run for each statement should test that themselves.
void listing_newline();

// Starts a record that is listed with a copy of `text`, a line of a macro expansion.
void listing_newline(std::string_view text);

// Gives the bytes of the current record so far to the record before it.
void listing_prev_line();

// Keeps the bytes of a source file that were read from `offset` on, so that the listing shows the
// text that was assembled, whatever becomes of the file. A file that is read again adds nothing.
void listing_keep_source_text(std::string_view name, uint64_t offset, std::string_view bytes);

// Sets the file name of the page headers.
void listing_note_input_file(std::string_view name);

// These four add to the current record, and do nothing when there is none.
void listing_warning(std::string_view text);
void listing_error(std::string_view text);
void listing_high_level_line(uint32_t line);
void listing_high_level_file(std::string_view name);

// The arguments of `listing_list`, `s_psize` and `s_title`.
inline constexpr int listing_off = 0;
inline constexpr int listing_on = 1;
inline constexpr int listing_off_after_this_line = 2;
inline constexpr int psize_height_and_width = 0;
inline constexpr int psize_width_only = 1;
inline constexpr int title_main = 0;
inline constexpr int title_sub = 1;

// `listing_list`, `s_eject` and `s_nopage` read no input.
void listing_list(int request);
void s_eject(int unused);
void s_nopage(int unused);
void s_psize(int operands);
void s_title(int which);

// Writes the listing that the options ask for, to the named file or else to standard output.
// `arguments` is the command line as the program received it, its own name first.
void listing_print(std::optional<std::string_view> file_name,
                   std::span<const char* const> arguments);

}  // namespace kel
