// The first byte chooses the language, the second the options, and the rest is the name.

#include "utility-library/byte_reader.h"
#include "utility-library/demangle/demangle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace util;
  constexpr demangle_options styles[] = {DEMANGLE_AUTO, DEMANGLE_ITANIUM, DEMANGLE_JAVA,
                                         DEMANGLE_ADA,  DEMANGLE_D,       DEMANGLE_RUST};
  constexpr demangle_options switches[] = {DEMANGLE_PARAMS,   DEMANGLE_VERBOSE,
                                           DEMANGLE_TYPES,    DEMANGLE_RET_POSTFIX,
                                           DEMANGLE_RET_DROP, DEMANGLE_NO_DEPTH_LIMIT};

  ByteReader in{{data, size}};
  // The byte is taken modulo the six styles, so 8 picks entry 2, `DEMANGLE_JAVA`.
  demangle_options options = styles[in.u8() % std::size(styles)];
  const uint8_t chosen = in.u8();
  // Bit i of the byte turns on entry i: 0x05 sets `DEMANGLE_PARAMS` and `DEMANGLE_TYPES`. The top
  // two bits have no entry and change nothing.
  for (size_t i = 0; i < std::size(switches); ++i) options.set(switches[i], (chosen >> i & 1) != 0);
  // The result is dropped, as only the demangler's behaviour on the way matters.
  demangle_symbol(as_text(in.rest()), options);
  return 0;
}
