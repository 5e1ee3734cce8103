// The road is chosen once, from the environment, and the counts of the shortcuts are written at the
// end of a run that asks for them, for a test to read.

#include "assembler/shortcuts.h"

#include <cstdio>
#include <cstdlib>

#include "utility-library/format.h"
#include "utility-library/process.h"

namespace kel {
namespace {

constinit const char* counts_file_name = nullptr;

void write_shortcut_counts() {
  std::FILE* const file = std::fopen(counts_file_name, "w");
  if (file == nullptr) return;
  const char* const road = shortcuts.plain_road ? "plain" : "shortcut";
  for (size_t i = 0; i < shortcut_count; ++i) {
    util::print(file, "%s %s %llu\n", shortcut_names[i].name, road, shortcuts.asked[i]);
  }
  std::fclose(file);
}

}  // namespace

void choose_road_from_environment() {
  shortcuts.plain_road = std::getenv(plain_road_variable) != nullptr;
  counts_file_name = std::getenv(shortcut_counts_variable);
  if (counts_file_name != nullptr) util::add_exit_handler(write_shortcut_counts);
}

}  // namespace kel
