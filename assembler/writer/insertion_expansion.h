// Once relaxation has ended, the places inside frags (fragments/insertion.h) become bytes of the
// frags' own: the bytes behind each place move back by what relaxation inserted in front of them,
// and the target writes the inserted bytes. No position moves: each is counted without the inserted
// bytes, and the frag keeps its places to say where it lies (fragments/frag_position.h). For
// relaxation and for distances the frag is as one that never had places.

#pragma once

namespace kel {

void expand_insertions();

}  // namespace kel
