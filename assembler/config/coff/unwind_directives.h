// The ".seh_" directives, which describe procedures for structured exception handling. On the i386
// a procedure gets one entry of five addresses in a ".pdata" section that goes with its code
// section. The directives of other processors' unwind formats are ignored with a warning.

#pragma once

namespace kel {

void s_seh_proc(int);
void s_seh_endproc(int);
void s_seh_endprologue(int);
void s_seh_handler(int);
void s_seh_code(int);

// The arguments of `s_seh_save` and `s_seh_32`.
inline constexpr int seh_save_register = 1;
inline constexpr int seh_save_xmm = 2;
inline constexpr int seh_16bit_instructions = 0;
inline constexpr int seh_32bit_instructions = 1;

// Those of the x64 format.
void s_seh_pushreg(int);
void s_seh_save(int what);
void s_seh_pushframe(int);
void s_seh_setframe(int);
void s_seh_stackalloc(int);
void s_seh_handlerdata(int);

// Those of the packed format.
void s_seh_eh(int);
void s_seh_32(int instructions);

}  // namespace kel
