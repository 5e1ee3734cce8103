// A message is put together as one string and written at once, so that the lines of assemblers that
// run side by side do not mix.

#include "assembler/messages/messages.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "assembler/listing_hooks.h"
#include "assembler/settings.h"
#include "utility-library/files.h"
#include "utility-library/process.h"

namespace kel {
namespace {

constexpr size_t max_message_length = 1999;

constinit struct {
  uint32_t warning_count = 0;
  uint32_t error_count = 0;
  bool message_header_printed = false;
  const char* partial_output = nullptr;
} messages;

void kel_message_header(const char* file) {
  if (std::exchange(messages.message_header_printed, true)) return;
  if (file != nullptr) util::print(stderr, "%s: ", file);
  util::print(stderr, "Assembler messages:\n");
}

void print_message(source_position where, std::string_view label, std::string_view text) {
  if (where.file == nullptr) where = kel_where();
  kel_message_header(where.file);
  if (where.file == nullptr) {
    util::print(stderr, "%s%s\n", label, text);
  } else if (where.line == 0) {
    util::print(stderr, "%s: %s%s\n", where.file, label, text);
  } else {
    util::print(stderr, "%s:%u: %s%s\n", where.file, where.line, label, text);
  }
}

std::string format_text(std::string_view format, util::FormatArguments arguments) {
  std::string text;
  util::append_formatted(text, format, arguments);
  return text;
}

std::string describe_internal_error(const char* module, int line, const char* function) {
  if (module == nullptr) {
    return util::format("Internal error (%s).\n", function != nullptr ? function : "unknown");
  }
  if (function == nullptr) return util::format("Internal error at %s:%d.\n", module, line);
  return util::format("Internal error in %s at %s:%d.\n", function, module, line);
}

}  // namespace

void report_message(severity level, source_position where, std::string_view format,
                    util::FormatArguments arguments) {
  if (level == severity::warning && settings.warnings_suppressed) return;
  const std::string whole_text = format_text(format, arguments);
  const std::string_view text = std::string_view{whole_text}.substr(0, max_message_length);
  switch (level) {
    case severity::note: print_message(where, "", whole_text); break;
    case severity::warning:
      ++messages.warning_count;
      print_message(where, "Warning: ", text);
      listing_warning(text);
      break;
    case severity::error:
      ++messages.error_count;
      print_message(where, "Error: ", text);
      listing_error(text);
      break;
  }
}

void report_fatal(std::string_view format, util::FormatArguments arguments) {
  print_message({}, "Fatal error: ", format_text(format, arguments));
  util::exit_with_cleanup(EXIT_FAILURE);
}

// An exit handler does the removing, since the allocators end the run without coming here.
void set_partial_output(const char* name) {
  messages.partial_output = name;
  util::add_exit_handler([] {
    if (messages.partial_output != nullptr) util::remove_if_ordinary_file(messages.partial_output);
  });
}

void keep_partial_output() { messages.partial_output = nullptr; }

void kel_internal_error(const char* module, int line, const char* function) {
  print_message({}, describe_internal_error(module, line, function), "Please report this bug.");
  keep_partial_output();
  util::exit_with_cleanup(EXIT_FAILURE);
}

uint32_t kel_warning_count() { return messages.warning_count; }
uint32_t kel_error_count() { return messages.error_count; }

}  // namespace kel
