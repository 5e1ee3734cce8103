// Demangles the names of the Itanium C++ ABI, and Java's, which use the same scheme. A name is
// parsed into a tree and the tree is printed. Runs share nothing, and an ordinary name is parsed
// and printed without the heap.
//
// A callback gets the text in chunks of at most 255 characters, each with a NUL behind it.

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "utility-library/demangle/itanium/component.h"
#include "utility-library/demangle/options.h"

namespace util {

std::optional<std::string> demangle_itanium(std::string_view name, demangle_options options);
bool demangle_itanium_callback(std::string_view name, demangle_options options,
                               DemangleCallback callback);

std::optional<std::string> demangle_java(std::string_view name);
bool demangle_java_callback(std::string_view name, DemangleCallback callback);

// What the four above are made of.
bool itanium_demangle_callback(std::string_view name, demangle_options options,
                               DemangleCallback callback);
std::optional<std::string> itanium_demangle_alloc(std::string_view name, demangle_options options);

// These print a tree that the caller has parsed or built.
bool itanium_print_callback(demangle_options options, const itanium_component& tree,
                            DemangleCallback callback);
std::optional<std::string> itanium_print_alloc(demangle_options options,
                                               const itanium_component& tree,
                                               size_t estimated_length);

// At most one of the two is not `none`.
struct itanium_ctor_dtor {
  itanium_ctor_kind ctor = itanium_ctor_kind::none;
  itanium_dtor_kind dtor = itanium_dtor_kind::none;
};

// Nothing unless the name is that of a constructor or a destructor.
std::optional<itanium_ctor_dtor> itanium_ctor_dtor_kind(std::string_view name);
itanium_ctor_kind is_itanium_ctor(std::string_view name);
itanium_dtor_kind is_itanium_dtor(std::string_view name);

}  // namespace util
