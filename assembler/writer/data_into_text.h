// "-R". The ".data" directive then selects ".text" by itself, but ".section .data" still reaches
// the section, so what it holds is moved to the end of ".text" before relaxation.

#pragma once

namespace kel {

// Moves the frags with their fixups and symbols. The chains must be joined.
void move_data_into_text();

}  // namespace kel
