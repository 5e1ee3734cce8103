// The end of assembly: turns frags, symbols and fixups into the sections, symbol table and
// relocations of the output file. The library lays the file out when it is closed.

#pragma once

namespace kel {

// After errors it hands nothing to the library, unless "-Z" was given.
void write_object_output();

}  // namespace kel
