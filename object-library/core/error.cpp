// The error code with its texts, and the channel through which the library reports.

#include "object-library/core/error.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>

#include "object-library/core/file.h"
#include "utility-library/files.h"

namespace qiv {
namespace {

constexpr util::FormatText error_texts[] = {
    "no error",
    "system call error",
    "invalid qiv target",
    "file in wrong format",
    "archive object file in wrong format",
    "invalid operation",
    "memory exhausted",
    "no symbols",
    "archive has no index; run ranlib to add one",
    "no more archived files",
    "malformed archive",
    "DSO missing from command line",
    "file format not recognized",
    "file format is ambiguous",
    "section has no contents",
    "nonrepresentable section on output",
    "symbol needs debug section which does not exist",
    "bad value",
    "file truncated",
    "file too big",
    "sorry, cannot handle this file",
    "error reading %s: %s",
    "#<invalid error code>",
};

void error_handler_internal(std::string_view format, util::FormatArguments arguments);

constinit struct {
  qiv_error code = qiv_error::no_error;
  qiv_error input_code = qiv_error::no_error;
  const char* program_name = "QIV";
  qiv_report_handler error_handler = error_handler_internal;
  qiv_report_handler assert_handler = _qiv_report;
} reporting;

// A copy, since the input may be closed before the message is wanted.
std::string failed_input_name;

void print_line(std::string_view text) {
  std::fflush(stdout);
  util::print(stderr, "%s\n", text);
  std::fflush(stderr);
}

void error_handler_internal(std::string_view format, util::FormatArguments arguments) {
  std::string line = util::format("%s: ", reporting.program_name);
  if (!util::append_formatted(line, format, arguments)) _qiv_abort();
  print_line(line);
}

}  // namespace

uint32_t qiv_init() { return qiv_interface_stamp; }

qiv_error qiv_get_error() { return reporting.code; }

void qiv_set_error(qiv_error code) {
  reporting.code = code;
  if (code >= qiv_error::on_input) _qiv_abort();
}

void qiv_set_input_error(const qiv_file& input, qiv_error inner) {
  reporting.code = qiv_error::on_input;
  reporting.input_code = inner;
  failed_input_name = input.name;
  if (inner >= qiv_error::on_input) _qiv_abort();
}

std::string qiv_errmsg(qiv_error code) {
  if (code == qiv_error::system_call) return util::error_text(errno);
  const auto text = error_texts[static_cast<size_t>(std::min(code, qiv_error::invalid_error_code))];
  if (code != qiv_error::on_input) return std::string{text.text};
  return util::format(text, failed_input_name, qiv_errmsg(reporting.input_code));
}

void qiv_perror(std::string_view message) {
  const std::string text = qiv_errmsg(reporting.code);
  print_line(message.empty() ? text : util::format("%s: %s", message, text));
}

qiv_report_handler qiv_set_error_handler(qiv_report_handler handler) {
  return std::exchange(reporting.error_handler, handler);
}

qiv_report_handler qiv_set_assert_handler(qiv_report_handler handler) {
  return std::exchange(reporting.assert_handler, handler);
}

void qiv_set_error_program_name(const char* name) {
  reporting.program_name = name != nullptr ? name : "QIV";
}

void _qiv_report(std::string_view format, util::FormatArguments arguments) {
  const int error_number = errno;
  reporting.error_handler(format, arguments);
  errno = error_number;
}

bool qiv_assert(bool invariant, const char* module, int line) {
  if (!invariant) {
    reporting.assert_handler("QIV %s assertion fail %s:%d",
                             util::format_arguments(qiv_version, module, line));
  }
  return invariant;
}

void _qiv_abort(const char* module, int line, const char* function) {
  if (function != nullptr) {
    _qiv_error_handler("QIV %s internal error, aborting at %s:%d in %s\n", qiv_version, module,
                       line, function);
  } else {
    _qiv_error_handler("QIV %s internal error, aborting at %s:%d\n", qiv_version, module, line);
  }
  _qiv_error_handler("Please report this bug.\n");
  std::_Exit(EXIT_FAILURE);
}

void _qiv_warn_deprecated(std::string_view what, const char* module, int line,
                          const char* function) {
  static std::set<std::string> warned_callers;
  if (!warned_callers.emplace(function != nullptr ? function : "").second) return;
  print_line(function != nullptr ? util::format("Deprecated %s called at %s line %d in %s", what,
                                                module, line, function)
                                 : util::format("Deprecated %s called", what));
}

void format_object(std::string& out, const qiv_section& section) {
  if (section.owner != nullptr && section.format_data != nullptr &&
      section.format_data->group_name) {
    util::format_to(out, "%s[%s]", section.name, *section.format_data->group_name);
  } else {
    out += section.name;
  }
}

void format_object(std::string& out, const qiv_file& file) {
  if (file.is_embedded_member()) {
    util::format_to(out, "%s(%s)", file.container->name, file.name);
  } else {
    out += file.name;
  }
}

}  // namespace qiv
