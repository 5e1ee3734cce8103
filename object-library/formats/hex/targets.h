// The formats that hold a memory image and little else, and the settings of their writers.

#pragma once

#include "object-library/core/types.h"

namespace qiv {

extern const qiv_target binary_target;
extern const qiv_target ihex_target;
extern const qiv_target srec_target;
extern const qiv_target symbolsrec_target;
extern const qiv_target tekhex_target;
extern const qiv_target verilog_target;

// The data bytes of an S-record. The writer brings it into the range that a record allows.
inline uint32_t srec_data_length = 16;

// Data records have 32-bit addresses even when fewer bits would do.
inline bool srec_force_s3 = false;

// The bytes of one word of the memory.
inline uint32_t verilog_data_width = 1;

}  // namespace qiv
