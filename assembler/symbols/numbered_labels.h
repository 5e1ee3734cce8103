// Labels that are numbers and may be defined any number of times. Each definition is a symbol of
// its own, whose internal name holds the number and a count of the definitions so far. "fb" labels
// are the ones that "1f" and "1b" refer to; dollar labels are a second family that can be
// forgotten.

#pragma once

#include <cstdint>
#include <string_view>

namespace kel {

// A name lasts until the next one of its family is made. `augend` is 0 for the latest definition
// and 1 for the next.
void fb_label_bump(uint32_t number);
std::string_view fb_label_make_name(uint32_t number, uint32_t augend);
void fb_labels_reset();

void dollar_label_define(uint32_t number);
bool dollar_label_is_defined(uint32_t number);
void dollar_labels_clear();
std::string_view dollar_label_make_name(uint32_t number, uint32_t augend);

// An internal name as a message should show it; any other name is returned as it is.
std::string_view local_label_display_name(std::string_view name);

}  // namespace kel
