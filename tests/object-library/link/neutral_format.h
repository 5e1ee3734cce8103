// A format with nothing of its own, to show the generic linker alone. Its inputs are made in
// memory, and its output is the image of the sections, each at its address.

#pragma once

#include <gmock/gmock.h>

#include "tests/support/link_driver.h"
#include "tests/support/objects.h"

namespace qiv {

using tests::Lines;

// It has QIV_RELOC_32 and QIV_RELOC_32_PCREL, which keep their addends, and QIV_RELOC_8, whose
// addend is in its field.
extern const qiv_target neutral_target;

// A symbol's section may also be "*IND*".
OwnedFile neutral_object(const std::string& name, const tests::ObjectSpec& spec,
                         const qiv_target& target = neutral_target);

inline tests::LinkOptions neutral_link(bool relocatable = false) {
  return {.vector = &neutral_target, .relocatable = relocatable};
}

}  // namespace qiv
