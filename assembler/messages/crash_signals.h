// Turns a crash into an internal error, which names the source line that led to it.

#pragma once

namespace kel {

// Does nothing in a build with sanitizers, whose own report says more.
void signal_init();

}  // namespace kel
