// The current style, and the order in which the languages are tried. Rust comes before C++, because
// a Rust symbol of the legacy scheme is a valid C++ name too.

#include "utility-library/demangle/demangle.h"

#include "utility-library/demangle/ada/ada.h"
#include "utility-library/demangle/dlang/dlang.h"
#include "utility-library/demangle/itanium/itanium.h"
#include "utility-library/demangle/rust/rust.h"

namespace util {
namespace {

demangle_style current_style = demangle_style::automatic;

}  // namespace

demangle_style current_demangle_style() { return current_style; }

demangle_style demangle_set_style(demangle_style style) {
  for (const demangle_style_entry& entry : demangle_styles) {
    if (entry.style == style) return current_style = style;
  }
  return demangle_style::unknown;
}

demangle_style demangle_style_from_name(std::string_view name) {
  for (const demangle_style_entry& entry : demangle_styles) {
    if (entry.name == name) return entry.style;
  }
  return demangle_style::unknown;
}

std::optional<std::string> demangle_symbol(std::string_view name, demangle_options options) {
  if (current_style == demangle_style::none) return std::string{name};
  if (!options.has(DEMANGLE_STYLE_MASK)) {
    options |= demangle_options{static_cast<uint32_t>(current_style)};
  }

  if (options.has(DEMANGLE_RUST | DEMANGLE_AUTO)) {
    auto text = demangle_rust(name, options);
    if (text || options.has(DEMANGLE_RUST)) return text;
  }
  if (options.has(DEMANGLE_ITANIUM | DEMANGLE_AUTO)) {
    auto text = demangle_itanium(name, options);
    if (text || options.has(DEMANGLE_ITANIUM)) return text;
  }
  if (options.has(DEMANGLE_JAVA)) {
    if (auto text = demangle_java(name)) return text;
  }
  if (options.has(DEMANGLE_ADA)) return demangle_ada(name);
  if (options.has(DEMANGLE_D)) return demangle_d(name);
  return std::nullopt;
}

}  // namespace util
