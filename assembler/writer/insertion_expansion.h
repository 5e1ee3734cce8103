// Once relaxation has ended, the places inside frags (fragments/insertion.h) become bytes of the
// frags' own: the bytes behind each place move back by what relaxation inserted in front of them,
// the target writes the inserted bytes, and every position that the assembler keeps in such a frag
// moves with the byte that it stands for. From then on the frag is as one that never had places.

#pragma once

namespace kel {

void expand_insertions();

}  // namespace kel
