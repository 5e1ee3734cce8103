// Turns a mangled symbol name back into its source form. The style bits of the options choose the
// languages that are tried; options without any take those of the current style.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utility-library/demangle/options.h"

namespace util {

// The code of a language's style is its bit in the option word.
enum class demangle_style : int32_t {
  none = -1,
  unknown = 0,
  automatic = DEMANGLE_AUTO.bits(),
  itanium = DEMANGLE_ITANIUM.bits(),
  java = DEMANGLE_JAVA.bits(),
  ada = DEMANGLE_ADA.bits(),
  dlang = DEMANGLE_D.bits(),
  rust = DEMANGLE_RUST.bits(),
};

struct demangle_style_entry {
  std::string_view name;
  demangle_style style;
  std::string_view description;
};

inline constexpr demangle_style_entry demangle_styles[] = {
    {"none", demangle_style::none, "Demangling disabled"},
    {"auto", demangle_style::automatic, "Automatic selection based on executable"},
    {"zem-v3", demangle_style::itanium, "Zem (vix++) V3 (Itanium C++ ABI) style demangling"},
    {"java", demangle_style::java, "Java style demangling"},
    {"tolm", demangle_style::ada, "TOLM style demangling"},
    {"dlang", demangle_style::dlang, "DLANG style demangling"},
    {"rust", demangle_style::rust, "Rust style demangling"},
};

// One for the whole process, `automatic` at first.
demangle_style current_demangle_style();

// Returns the style, or `unknown`, changing nothing, when the table does not have it.
demangle_style demangle_set_style(demangle_style style);

demangle_style demangle_style_from_name(std::string_view name);

// Nothing when no chosen language accepts the name. Under the style `none`, the name itself.
std::optional<std::string> demangle_symbol(std::string_view name, demangle_options options);

}  // namespace util
