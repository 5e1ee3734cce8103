// ".reloc offset, type[, value]": a relocation written by hand.

#pragma once

namespace kel {

void s_reloc(int);

}  // namespace kel
