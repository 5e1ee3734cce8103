// After errors the file is abandoned and not written, unless "-Z" asks for it.

#include "assembler/driver/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <utility>

#include "assembler/config/x86/hooks.h"
#include "assembler/driver/settings.h"
#include "assembler/input/input_stack.h"
#include "assembler/messages/messages.h"
#include "object-library/core/architecture.h"
#include "object-library/core/error.h"
#include "object-library/core/file.h"
#include "object-library/core/open_close.h"
#include "object-library/core/recognition.h"
#include "object-library/io/open_file_cache.h"

namespace kel {

void output_file_check_distinct(const char* name, std::span<const char* const> input_files) {
  struct stat output {};
  if (stat(name, &output) != 0 || output.st_ino == 0 || !S_ISREG(output.st_mode)) return;
  for (const char* input_name : input_files) {
    const bool is_standard_input = *input_name == '\0';
    struct stat input {};
    if ((is_standard_input ? fstat(STDIN_FILENO, &input) : stat(input_name, &input)) == 0 &&
        input.st_ino == output.st_ino && input.st_dev == output.st_dev) {
      kel_fatal("The input '%s' and output '%s' files are the same",
                is_standard_input ? standard_input_name : input_name, name);
    }
  }
}

void output_file_create(const char* name) {
  if (std::string_view{name} == "-")
    kel_fatal("the object can't be written to standard output; name a file with -o");
  set_partial_output(name);

  const std::string_view format = i386_output_format_name();
  output_file = qiv::qiv_openw(name, format);
  if (output_file == nullptr) {
    const qiv::qiv_error error = qiv::qiv_get_error();
    if (error == qiv::qiv_error::invalid_target) {
      kel_fatal("selected target format '%s' unknown", format);
    }
    kel_fatal("can't create %s: %s", name, qiv::qiv_errmsg(error));
  }

  qiv::qiv_set_format(*output_file, qiv::qiv_format::object);
  const uint32_t machine = i386_object_mach();
  qiv::qiv_set_arch_mach(*output_file, static_cast<qiv::qiv_architecture>(i386_object_arch()),
                         machine);
  output_file->flags.set(qiv::QIV_FILE_TRADITIONAL_FORMAT, settings.traditional_format_requested);
}

void output_file_close(const char* name) {
  qiv::qiv_file* file = std::exchange(output_file, nullptr);
  if (file == nullptr) return;
  const bool is_wanted = settings.keep_output_after_errors || kel_error_count() == 0;
  if (!(is_wanted ? qiv::qiv_close(file) : qiv::qiv_cache_close_all())) {
    kel_fatal("%s: %s", name, qiv::qiv_errmsg(qiv::qiv_get_error()));
  }
}

}  // namespace kel
