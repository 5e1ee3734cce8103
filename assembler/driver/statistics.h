// "--statistics": the time that the run took, and how full its tables got.

#pragma once

#include <cstdint>

namespace kel {

// The report is printed when the process ends, even by a fatal error. The time is that of
// `cpu_time_microseconds` when the run began.
void print_run_statistics_at_exit(int64_t start_time);

}  // namespace kel
