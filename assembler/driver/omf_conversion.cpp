// The converter belongs to the OS/2 toolchain. Only its arguments and its status are fixed here.

#include "assembler/driver/omf_conversion.h"

#include <cstdio>
#include <utility>

#include "assembler/directives/notes.h"
#include "assembler/driver/settings.h"
#include "assembler/messages/messages.h"
#include "assembler/platform/spawn.h"
#include "utility-library/files.h"
#include "utility-library/process.h"

namespace kel {

void omf_redirect_output() {
  settings.output_file_name = notes_copy(util::create_temp_file("kelXXXXXX")).data();
  util::add_exit_handler([] { std::remove(settings.output_file_name); });
}

void omf_convert_output() {
  util::ArgumentVector arguments{"emxomf"};
  if (settings.omf_strip_requested) arguments.emplace_back("-s");
  arguments.insert(arguments.end(),
                   {"-o", settings.requested_output_name, settings.output_file_name});

  const int status = platform::spawn_and_wait("emxomf.exe", std::move(arguments));
  if (status == platform::spawn_failed) kel_fatal("cannot run emxomf");
  if (status != 0) kel_fatal("emxomf failed");
}

}  // namespace kel
