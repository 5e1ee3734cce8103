// Instruction bundles: with ".bundle_align_mode", no instruction and no locked sequence may cross
// a bundle's boundary. Each is preceded by an alignment that does nothing until its size is known.

#pragma once

namespace kel {

// A bundle has two to the power of this many bytes; 0 switches bundling off.
inline constinit unsigned bundle_align_power = 0;

// What the reader calls in place of the target while bundling is on.
void assemble_in_bundle(char* instruction);

// Reports a lock that is still open at the end of a file.
void bundle_end_of_file_check();

void s_bundle_align_mode(int);
void s_bundle_lock(int);
void s_bundle_unlock(int);

}  // namespace kel
