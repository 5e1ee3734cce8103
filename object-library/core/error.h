// How the library fails. An operation returns false, null or nothing, and leaves the reason in one
// process-wide code. Messages go through a replaceable handler; in their formats "%pA" prints a
// section and "%pB" a file, both passed by reference.

#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>

#include "object-library/core/types.h"
#include "utility-library/format.h"

namespace qiv {

inline constexpr std::string_view qiv_version = "1.0.0";

// A client compares the result of `qiv_init` with the stamp that it was built with.
inline constexpr uint32_t qiv_interface_stamp = 180;
uint32_t qiv_init();

enum class qiv_error : uint32_t {
  no_error = 0,
  system_call = 1,
  invalid_target = 2,
  wrong_format = 3,
  wrong_object_format = 4,
  invalid_operation = 5,
  no_memory = 6,
  no_symbols = 7,
  no_armap = 8,
  no_more_archived_files = 9,
  malformed_archive = 10,
  missing_dso = 11,
  file_not_recognized = 12,
  file_ambiguously_recognized = 13,
  no_contents = 14,
  nonrepresentable_section = 15,
  no_debug_section = 16,
  bad_value = 17,
  file_truncated = 18,
  file_too_big = 19,
  sorry = 20,
  on_input = 21,
  invalid_error_code = 22,
};

qiv_error qiv_get_error();
void qiv_set_error(qiv_error code);

// Sets `on_input`, and remembers which file failed and why.
void qiv_set_input_error(const qiv_file& input, qiv_error inner);

std::string qiv_errmsg(qiv_error code);
void qiv_perror(std::string_view message);

// Turns into the false, null or empty optional of whichever function returns it.
struct Failure {
  template <std::same_as<bool> Bool>
  constexpr operator Bool() const {
    return false;
  }
  template <typename T>
  constexpr operator T*() const {
    return nullptr;
  }
  template <typename T>
  constexpr operator std::optional<T>() const {
    return std::nullopt;
  }
};

[[nodiscard]] inline Failure fail(qiv_error code) {
  qiv_set_error(code);
  return {};
}

// The same for a function that returns a count.
[[nodiscard]] inline qiv_count fail_count(qiv_error code) {
  qiv_set_error(code);
  return -1;
}

// Receives one report; `util::append_formatted` makes its text.
using qiv_report_handler = void (*)(std::string_view format, util::FormatArguments arguments);

// Each returns the handler that it replaces.
qiv_report_handler qiv_set_error_handler(qiv_report_handler handler);
qiv_report_handler qiv_set_assert_handler(qiv_report_handler handler);

// The name is not copied.
void qiv_set_error_program_name(const char* name);

void _qiv_report(std::string_view format, util::FormatArguments arguments);

template <typename... Arguments>
[[gnu::cold, gnu::noinline]] void _qiv_error_handler(util::Format<Arguments...> format,
                                                     const Arguments&... arguments) {
  _qiv_report(format.text, util::format_arguments(arguments...));
}

// Reports a broken invariant, and returns it so that the caller can step aside.
bool qiv_assert(bool invariant, const char* module = __builtin_FILE(), int line = __builtin_LINE());

// Reports an impossible state and ends the process at once.
[[noreturn, gnu::cold]] void _qiv_abort(const char* module = __builtin_FILE(),
                                        int line = __builtin_LINE(),
                                        const char* function = __builtin_FUNCTION());

// Warns once for each calling function.
void _qiv_warn_deprecated(std::string_view what, const char* module = __builtin_FILE(),
                          int line = __builtin_LINE(), const char* function = __builtin_FUNCTION());

void format_object(std::string& out, const qiv_section& section);
void format_object(std::string& out, const qiv_file& file);

}  // namespace qiv
