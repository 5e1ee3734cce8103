// Lists the sections and the symbols of an object file, in any format that libqiv knows.

#include <cstdlib>

#include "object-library/core/open_close.h"
#include "object-library/core/recognition.h"
#include "object-library/core/target.h"

namespace {

// COFF gives each section a symbol of its own name, an ordinary local one, so no flag tells it.
bool stands_for_its_section(const qiv::qiv_symbol& symbol) {
  return symbol.section != nullptr && symbol.name == symbol.section->name && symbol.value == 0 &&
         !symbol.flags.has(qiv::QIV_SYMBOL_GLOBAL);
}

bool list(const char* path) {
  const qiv::OwnedFile file{qiv::qiv_openr(path)};
  if (file == nullptr || !qiv::qiv_check_format(*file, qiv::qiv_format::object)) return false;

  util::print(stdout, "%s: %s\n", path, file->target->name);
  for (const qiv::qiv_section& section : file->sections()) {
    util::print(stdout, "%8lu bytes in %s\n", section.size, section.name);
  }

  const auto symbols = qiv::qiv_read_symbols(*file);
  if (!symbols) return false;
  for (const qiv::qiv_symbol* symbol : *symbols) {
    if (symbol->flags.has(qiv::QIV_SYMBOL_DEBUGGING | qiv::QIV_SYMBOL_SECTION) ||
        stands_for_its_section(*symbol)) {
      continue;
    }
    const qiv::qiv_symbol_information about = qiv::qiv_symbol_info(*symbol);
    util::print(stdout, "%08lx %c %s\n", about.value, about.class_letter, about.name);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    util::print(stderr, "usage: list-symbols FILE\n");
    return EXIT_FAILURE;
  }
  if (list(argv[1])) return EXIT_SUCCESS;
  qiv::qiv_perror(argv[1]);
  return EXIT_FAILURE;
}
