// The converter belongs to the OS/2 toolchain. Only its arguments and its status are fixed here. It
// writes to a temporary file beside the requested one, which replaces that only when the
// converter succeeded and wrote something.

#include "assembler/driver/omf_conversion.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "assembler/messages/messages.h"
#include "assembler/notes.h"
#include "assembler/platform/spawn.h"
#include "assembler/settings.h"
#include "assembler/staged_output.h"
#include "utility-library/files.h"

namespace kel {
namespace {

StagedOutput converted_output{output_role::object};

bool is_empty_file(const char* name) {
  struct stat status {};
  return stat(name, &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0;
}

}  // namespace

void omf_redirect_output() {
  const std::optional<std::string> temporary = util::create_temp_file_with_prefix("kel", "");
  if (!temporary) {
    kel_fatal("Cannot create temporary file in %s: %s", util::choose_temp_directory(),
              util::error_text(errno));
  }
  settings.output_file_name = notes_copy(*temporary).data();
}

void omf_convert_output() {
  const char* name = settings.requested_output_name;
  if (!converted_output.open(name)) kel_fatal("can't create %s: %s", name, util::error_text(errno));

  util::ArgumentVector arguments{"emxomf"};
  if (settings.omf_strip_requested) arguments.emplace_back("-s");
  arguments.insert(arguments.end(),
                   {"-o", converted_output.written_name(), settings.output_file_name});

  const int status = platform::spawn_and_wait("emxomf.exe", std::move(arguments));
  util::remove_temp_file(settings.output_file_name);
  if (status == platform::spawn_failed) kel_fatal("cannot run emxomf");
  if (status != 0) kel_fatal("emxomf failed");
  // The file was made empty, so it is empty still when the converter forgot to write it.
  if (is_empty_file(converted_output.written_name())) kel_fatal("emxomf wrote nothing to %s", name);
}

}  // namespace kel
