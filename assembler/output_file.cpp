// After errors the file is abandoned and not written, unless "-Z" asks for it. It is written under
// a temporary name, unless it is the temporary file of a conversion already.

#include "assembler/output_file.h"

#include <fcntl.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include "assembler/messages/messages.h"
#include "assembler/settings.h"
#include "assembler/staged_output.h"
#include "assembler/target_hooks.h"
#include "object-library/core/architecture.h"
#include "object-library/core/error.h"
#include "object-library/core/file.h"
#include "object-library/core/open_close.h"
#include "object-library/core/recognition.h"
#include "object-library/io/open_file_cache.h"
#include "utility-library/files.h"

namespace kel {
namespace {

StagedOutput object_output{output_role::object};
std::string removed_after_failure;

bool is_wanted() { return settings.keep_output_after_errors || kel_error_count() == 0; }

// A temporary file is written through a descriptor, and the file record bears the name that the
// user gave, so that the library's messages name that file. A run that fails removes the file
// that the name leads to, never a link, and never a device or a pipe, which are only copied to.
qiv::qiv_file* open_object(const char* name, std::string_view format) {
  if (settings.omf_conversion_requested) {
    set_partial_output(name);
    return qiv::qiv_openw(settings.output_file_name, format);
  }
  if (!object_output.open(name)) kel_fatal("can't create %s: %s", name, util::error_text(errno));
  if (std::string_view{object_output.written_name()} == name) return qiv::qiv_openw(name, format);
  removed_after_failure = object_output.replaced_name();
  if (!removed_after_failure.empty()) set_partial_output(removed_after_failure.c_str());
  const int descriptor = ::open(object_output.written_name(), O_RDWR | O_CLOEXEC);
  if (descriptor < 0) kel_fatal("can't create %s: %s", name, util::error_text(errno));
  return qiv::qiv_fdopenw(name, format, descriptor);
}

}  // namespace

void output_file_create(const char* name) {
  if (!settings.omf_conversion_requested && std::string_view{name} == "-") {
    kel_fatal("the object can't be written to standard output; name a file with -o");
  }

  const std::string_view format = i386_output_format_name();
  output_file = open_object(name, format);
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
  const bool written = is_wanted();
  if (!(written ? qiv::qiv_close(file) : qiv::qiv_cache_close_all())) {
    kel_fatal("%s: %s", name, qiv::qiv_errmsg(qiv::qiv_get_error()));
  }
  if (!written) object_output.discard();
}

bool output_file_wanted() {
  if (is_wanted()) return true;
  object_output.discard();
  return false;
}

}  // namespace kel
