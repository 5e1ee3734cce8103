// A shortcut (a cache, a fast path, a vector scan, an index) is a second road to a result that the
// plain road gives already. Each asks here, at its entry, whether it may be taken, so that the
// plain road stays runnable and a test can compare the two roads on any input, byte for byte.
//
// Only tests turn the shortcuts off: a run does when its environment has `KEL_PLAIN_ROAD`, and a
// test of the modules may set the flag itself. An ordinary run pays one test of a byte at each
// entry.

#pragma once

namespace kel {

// Set before the first statement is read, and left alone for the rest of the run.
inline constinit bool plain_road = false;

// The name of the variable of the environment that turns every shortcut off.
inline constexpr const char* plain_road_variable = "KEL_PLAIN_ROAD";

}  // namespace kel
