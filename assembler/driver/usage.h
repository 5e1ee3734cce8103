// What the assembler says about itself: its usage, its version and its configuration.

#pragma once

namespace kel {

// These two write to standard output.
void print_usage();
void print_version();

// These write to standard error.
void print_version_id_once();
void print_configuration();

}  // namespace kel
