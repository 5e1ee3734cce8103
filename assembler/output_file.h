// The object file. It is opened before any section or symbol exists, since they all belong to it,
// and it is written only when it is closed.

#pragma once

namespace qiv {
struct qiv_file;
}

namespace kel {

// Null before the file is created and after it is closed.
inline constinit qiv::qiv_file* output_file = nullptr;

// Failure is fatal in both. The name is the one that the run leaves; with a conversion the object
// goes to its temporary file instead.
void output_file_create(const char* name);
void output_file_close(const char* name);

// Whether the object is to be kept, by the errors so far. If not, it is given up.
bool output_file_wanted();

}  // namespace kel
