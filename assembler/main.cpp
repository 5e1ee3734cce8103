// The Zem assembler: reads its source files once, in order, and writes one object file.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <new>
#include <optional>
#include <span>
#include <string>

#include "assembler/conditional_hooks.h"
#include "assembler/debug/call_frames.h"
#include "assembler/debug/dwarf_lines.h"
#include "assembler/dependency_file.h"
#include "assembler/directives/statement_reader.h"
#include "assembler/driver/omf_conversion.h"
#include "assembler/driver/options.h"
#include "assembler/driver/startup.h"
#include "assembler/driver/statistics.h"
#include "assembler/listing_hooks.h"
#include "assembler/messages/crash_signals.h"
#include "assembler/messages/messages.h"
#include "assembler/output_file.h"
#include "assembler/platform/startup_services.h"
#include "assembler/settings.h"
#include "assembler/shortcuts.h"
#include "assembler/staged_output.h"
#include "assembler/target_hooks.h"
#include "assembler/writer/object_writer.h"
#include "object-library/core/error.h"
#include "utility-library/memory.h"
#include "utility-library/process.h"

namespace kel {
namespace {

using ArgumentWords = std::span<const char* const>;

// Otherwise the first file that is opened would take the place of a standard stream, and whatever
// is written there would go into it.
void open_standard_descriptors() {
  for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(descriptor, F_GETFD) < 0 && errno == EBADF) open("/dev/null", O_RDWR);
  }
}

void start_process(ArgumentWords initial_arguments) {
  signal_init();
  // Only for the check of quoted symbol names. Messages stay the same in every locale.
  std::setlocale(LC_CTYPE, "");
  if (!initial_arguments.empty()) settings.program_name = initial_arguments.front();
  util::memory_set_program_name(settings.program_name);
  if (qiv::qiv_init() != qiv::qiv_interface_stamp) kel_fatal("libqiv ABI mismatch");
  qiv::qiv_set_error_program_name(settings.program_name);
  choose_road_from_environment();
}

util::ArgumentVector gather_arguments(ArgumentWords initial_arguments) {
  util::ArgumentVector arguments(initial_arguments.begin(), initial_arguments.end());
  if (arguments.empty()) arguments.emplace_back(settings.program_name);
  platform::keep_program_loaded("VIXLOAD");
  platform::insert_environment_options(arguments, "KELOPT");
  platform::expand_response_files(arguments);
  platform::expand_wildcards(arguments);
  util::argv_expand_at_files(arguments);
  return arguments;
}

// No file is written, and none removed, before this.
void check_outputs(const command_line& command) {
  const char* const outputs[] = {
      settings.requested_output_name,
      settings.listing_options.empty() ? nullptr : settings.listing_output_name,
      depend_file_name(),
  };
  check_outputs_distinct(outputs, command.input_files);
}

void start_assembly(const command_line& command, int64_t start_time) {
  check_outputs(command);
  start_modules();
  if (settings.omf_conversion_requested) omf_redirect_output();
  if (settings.print_statistics_at_exit) print_run_statistics_at_exit(start_time);
  output_file_create(settings.requested_output_name);
  define_initial_symbols(command.defsym_list);
  open_standard_sections();
  md_begin();
}

std::string counted(uint32_t count, util::FormatText one, util::FormatText several) {
  return util::format(count == 1 ? one : several, count);
}

// Decides, by the messages so far, whether the object file is to survive.
bool judge_output() {
  const std::string warnings = counted(kel_warning_count(), "%d warning", "%d warnings");
  const std::string errors = counted(kel_error_count(), "%d error", "%d errors");
  if (settings.warnings_are_errors && kel_warning_count() != 0 && kel_error_count() == 0) {
    kel_error("%s, treating warnings as errors", warnings);
  }
  if (kel_error_count() == 0) return true;
  if (!settings.keep_output_after_errors) return false;
  util::print(stderr, "%s, %s, generating bad object file\n", errors, warnings);
  return true;
}

void print_listing(ArgumentWords initial_arguments) {
  std::optional<std::string_view> name;
  if (settings.listing_output_name != nullptr) name = settings.listing_output_name;
  listing_print(name, initial_arguments);
}

// Returns the exit status. Every output is written in full before any of them replaces a file.
int finish_assembly(ArgumentWords initial_arguments) {
  cond_finish_check(all_macro_levels);
  md_end_of_source();
  dwarf2_finish();
  cfi_finish();
  write_object_output();
  const bool keep_output = judge_output();

  print_listing(initial_arguments);
  output_file_close(settings.requested_output_name);
  if (kel_error_count() == 0) depend_print_file();
  // A file that failed to be written is an error too.
  const bool kept = keep_output && output_file_wanted();
  if (kept && settings.omf_conversion_requested) omf_convert_output();

  keep_staged_outputs();
  if (kept) keep_partial_output();
  return kel_error_count() == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}

[[noreturn]] void run(ArgumentWords initial_arguments) {
  open_standard_descriptors();
  const int64_t start_time = util::cpu_time_microseconds();
  start_process(initial_arguments);
  util::ArgumentVector arguments = gather_arguments(initial_arguments);
  const command_line command = parse_options(arguments);

  start_assembly(command, start_time);
  for (const char* name : command.input_files) read_source_file(name);
  util::exit_with_cleanup(finish_assembly(initial_arguments));
}

}  // namespace
}  // namespace kel

// A standard container that cannot grow ends the run as every other allocation does. It would
// otherwise abort, and look like a bug. The sanitizers bring their own allocator.
#ifndef KEL_SANITIZED
void* operator new(size_t size) { return util::malloc_or_exit(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
#endif

int main(int argc, char** argv) { kel::run({argv, static_cast<size_t>(argc)}); }
