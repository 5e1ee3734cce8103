// Every diagnostic of the assembler, in one form that tools can parse: position, severity, text.
// Warnings and errors are counted, and assembly goes on. Fatal and internal errors end the run.

#pragma once

#include <cstdint>
#include <string_view>

#include "utility-library/format.h"

namespace kel {

// A place in the source. The name lasts for the whole run.
struct source_position {
  const char* file = nullptr;  // null when no file is known
  uint32_t line = 0;           // 0 when no line is known
};

// The position of the current statement, as ".linefile" has it if that was used.
source_position kel_where();

enum class severity { note, warning, error };

// What the functions below have in common. Without a file in `where`, the current position is used.
[[gnu::cold]] void report_message(severity level, source_position where, std::string_view format,
                                  util::FormatArguments arguments);
[[noreturn, gnu::cold]] void report_fatal(std::string_view format, util::FormatArguments arguments);

template <typename... Arguments>
[[gnu::cold, gnu::noinline]] void kel_warn_where(source_position where,
                                                 util::Format<Arguments...> format,
                                                 const Arguments&... arguments) {
  report_message(severity::warning, where, format.text, util::format_arguments(arguments...));
}

template <typename... Arguments>
[[gnu::cold, gnu::noinline]] void kel_error_where(source_position where,
                                                  util::Format<Arguments...> format,
                                                  const Arguments&... arguments) {
  report_message(severity::error, where, format.text, util::format_arguments(arguments...));
}

template <typename... Arguments>
void kel_warn(util::Format<Arguments...> format, const Arguments&... arguments) {
  kel_warn_where({}, format, arguments...);
}

template <typename... Arguments>
void kel_error(util::Format<Arguments...> format, const Arguments&... arguments) {
  kel_error_where({}, format, arguments...);
}

// A positioned line without a severity word. It is not counted.
template <typename... Arguments>
void kel_note(util::Format<Arguments...> format, const Arguments&... arguments) {
  report_message(severity::note, {}, format.text, util::format_arguments(arguments...));
}

// Removes the partly written output and exits with status 1.
template <typename... Arguments>
[[noreturn, gnu::cold, gnu::noinline]] void kel_fatal(util::Format<Arguments...> format,
                                                      const Arguments&... arguments) {
  report_fatal(format.text, util::format_arguments(arguments...));
}

// Names that output. From then until it is kept, it is removed when the run ends, be that by a
// fatal error or for lack of memory. The name is not copied.
void set_partial_output(const char* name);
void keep_partial_output();

// For states that no input can bring about. The arguments default to the caller's own place.
[[noreturn, gnu::cold]] void kel_internal_error(const char* module = __builtin_FILE(),
                                                int line = __builtin_LINE(),
                                                const char* function = __builtin_FUNCTION());

inline void kel_check(bool invariant, const char* module = __builtin_FILE(),
                      int line = __builtin_LINE(), const char* function = __builtin_FUNCTION()) {
  if (!invariant) kel_internal_error(module, line, function);
}

// For the default of a switch that handles every value that can reach it.
template <typename Value>
[[noreturn]] void kel_bad_case(Value value, int line = __builtin_LINE(),
                               const char* module = __builtin_FILE()) {
  kel_fatal("Case value %ld unexpected at line %d of file \"%s\"\n", value, line, module);
}

uint32_t kel_warning_count();
uint32_t kel_error_count();

}  // namespace kel
