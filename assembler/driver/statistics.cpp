// Each module reports on its own tables.

#include "assembler/driver/statistics.h"

#include "assembler/directives/directive_table.h"
#include "assembler/fragments/fixup.h"
#include "assembler/fragments/subsection.h"
#include "assembler/settings.h"
#include "assembler/symbols/symbol_table.h"
#include "assembler/target_hooks.h"
#include "utility-library/format.h"
#include "utility-library/process.h"

namespace kel {
namespace {

constexpr int64_t microseconds_per_second = 1'000'000;
constinit int64_t run_start_time = 0;

void print_run_statistics() {
  const int64_t elapsed = util::cpu_time_microseconds() - run_start_time;
  util::print(stderr, "%s: total time in assembly: %ld.%06ld\n", settings.program_name,
              elapsed / microseconds_per_second, elapsed % microseconds_per_second);
  subseg_print_statistics(stderr);
  fixup_print_stats(stderr);
  symbol_print_stats(stderr);
  read_print_statistics(stderr);
  i386_hash_statistics(stderr);
}

}  // namespace

void print_run_statistics_at_exit(int64_t start_time) {
  run_start_time = start_time;
  util::add_exit_handler(print_run_statistics);
}

}  // namespace kel
