// ".float", ".double" and their kin. The argument is the type letter: 'f', 'd' or 'x'.

#pragma once

namespace kel {

void s_float(int type);

// A count, and one value that is stored so many times.
void s_dcb_float(int type);

}  // namespace kel
