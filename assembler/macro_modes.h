// The modes that change the syntax of macro definitions, calls and bodies.

#pragma once

namespace kel {

struct macro_mode_set {
  bool alternate = false;  // formals need no backslash; "<...>", "%" and LOCAL are understood
  bool mri = false;        // much the same, with numbered formals, a qualifier and NARG
  bool strip_at = false;   // '@' marks the formals inside quotes, and is dropped
};

inline constinit macro_mode_set macro_modes;

inline void macro_set_alternate(bool on) { macro_modes.alternate = on; }
inline void macro_set_mri(bool on) { macro_modes.mri = on; }

}  // namespace kel
