// Turns a crash into an internal error, which names the source line that led to it, and lets an
// interrupted run leave no temporary file.

#pragma once

namespace kel {

// The crash handlers are left out of a build with sanitizers, whose own report says more.
void signal_init();

}  // namespace kel
