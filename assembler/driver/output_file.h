// The object file. It is opened before any section or symbol exists, since they all belong to it,
// and it is written only when it is closed.

#pragma once

#include <span>

namespace qiv {
struct qiv_file;
}

namespace kel {

// Null before the file is created and after it is closed.
inline constinit qiv::qiv_file* output_file = nullptr;

// It is fatal if the output is one of the inputs, of which the empty name is standard input. No
// file is removed before this has been checked.
void output_file_check_distinct(const char* name, std::span<const char* const> input_files);

// Failure is fatal in both.
void output_file_create(const char* name);
void output_file_close(const char* name);

}  // namespace kel
