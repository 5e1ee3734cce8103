// Finding, checking and skipping to the end of a statement. All of these leave the cursor on the
// character that ends the statement, and only the statement reader steps over it. Ending a
// statement twice is therefore harmless: no handler can swallow the next one.

#pragma once

#include <string_view>
#include <utility>

#include "assembler/input/cursor.h"
#include "assembler/settings.h"

namespace kel {

[[gnu::cold]] void report_junk_at_end_of_line();

// Anything but the end of the statement is an error, and is skipped.
inline void require_end_of_statement() {
  skip_blank();
  if (!at_statement_end()) report_junk_at_end_of_line();
}

inline bool is_statement_end_next() {
  skip_blank();
  return at_statement_end();
}

// The end of the statement that goes on at `start`; a separator between double quotes is no end.
// Warns of an open quote and of a final backslash.
char* statement_end(char* start);

// The same for a statement in a buffer that the input handed out, which needs no test for the
// limit.
char* statement_end_in_input_buffer(char* start);

// The same without the warnings.
char* statement_end_quietly(char* start);

// With `mri_quotes` apostrophes quote too, and in MRI mode they protect even a line end.
char* statement_end_no_quotes(char* start, bool mri_quotes);

// Moves the cursor to the end of the statement, and returns the text that it passed.
inline std::string_view take_rest_of_statement() {
  const char* start = std::exchange(input_position, statement_end(input_position));
  return input_since(start);
}

// In MRI mode, shows a handler its operand field alone: the statement is cut at its end until the
// end of the scope, and then the cursor is moved there. In other modes it does nothing.
class MriField {
 public:
  MriField() {
    if (settings.mri_mode) [[unlikely]]
      cut();
  }
  ~MriField() {
    if (end_ != nullptr) [[unlikely]]
      restore();
  }

  MriField(const MriField&) = delete;
  MriField& operator=(const MriField&) = delete;

 private:
  void cut();
  void restore();

  char* end_ = nullptr;
  char saved_ = 0;
};

// Reports that the target has no MRI mode, and skips the statement.
void mri_mode_refused();

}  // namespace kel
