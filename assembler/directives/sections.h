// Directives that say where output goes: which section, and where in it.

#pragma once

namespace kel {

void s_text(int);
void s_data(int);
void s_struct(int);
void s_org(int);
void s_linkonce(int);

}  // namespace kel
