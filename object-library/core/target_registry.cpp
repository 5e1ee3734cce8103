// The list of formats: the one place where the core names any of them.

#include "object-library/core/target_registry.h"

#include <cstdlib>

#include "object-library/core/target.h"
#include "object-library/formats/aout/target.h"
#include "object-library/formats/coff/targets.h"
#include "object-library/formats/hex/targets.h"
#include "utility-library/wildcard.h"

namespace qiv {
namespace {

// The first is the default.
const std::initializer_list<const qiv_target*> target_vectors = {
    &pe_i386_target, &aout_emx_target, &pei_i386_target, &srec_target, &symbolsrec_target,
    &verilog_target, &tekhex_target,   &binary_target,   &ihex_target};

// A big object is read wherever it comes from, but is written only when a client asks for its
// vector itself: no name or default leads to it.
const std::initializer_list<const qiv_target*> recognised_vectors = {
    &pe_i386_target, &aout_emx_target, &pei_i386_target, &srec_target, &symbolsrec_target,
    &verilog_target, &tekhex_target,   &binary_target,   &ihex_target, &pe_bigobj_i386_target};

// One rule of the table below: a configuration triplet that matches `pattern` stands for the
// target whose exact name is `target`.
struct Triplet {
  std::string_view pattern;
  std::string_view target;
};

// The order matters, since the first rule that leads to a target wins. "i386-pc-os2-pe" fits both
// of the first two patterns and must reach "pe-i386", so the narrower pattern stands before
// "i[3456]86-*-os2*".
constexpr Triplet qiv_target_triplets[] = {
    {"i[3456]86-*-os2-pe", "pe-i386"},   {"i[3456]86-*-os2*", "a.out-emx"},
    {"i[3-7]86-*-netbsdpe*", "pe-i386"}, {"i[3-7]86-*-beospe*", "pe-i386"},
    {"i[3-7]86-*-interix*", "pei-i386"}, {"i[3-7]86-*-mingw32*", "pe-i386"},
    {"i[3-7]86-*-cygwin*", "pe-i386"},   {"i[3-7]86-*-winnt", "pe-i386"},
    {"i[3-7]86-*-pe", "pe-i386"},
};

// Indexed by the value of qiv_flavour, so the entries must keep the order of that enumeration, and
// a new flavour needs its name at the same place.
constexpr std::string_view flavour_names[] = {"unknown file format",
                                              "a.out",
                                              "COFF",
                                              "ECOFF",
                                              "XCOFF",
                                              "ELF",
                                              "Tekhex",
                                              "Srec",
                                              "Verilog",
                                              "Ihex",
                                              "SOM",
                                              "OS9K",
                                              "Versados",
                                              "MSDOS",
                                              "Ovax",
                                              "Evax",
                                              "mmo",
                                              "MACH_O",
                                              "PEF",
                                              "PEF_XLIB",
                                              "SYM"};

// Null until qiv_set_default_target succeeds; until then the first of target_vectors serves. Every
// caller in the process shares it.
const qiv_target* chosen_default = nullptr;

const qiv_target* target_named(std::string_view name) {
  return qiv_iterate_over_targets([&](const qiv_target& target) { return target.name == name; });
}

// The architecture whose name is `part`, or ends in a colon and `part`.
std::string_view architecture_ending_in(std::string_view part) {
  for (const std::string_view name : qiv_arch_list()) {
    // A bare suffix is not enough. "x86-64" is found in "i386:x86-64" because a colon stands
    // before it, but "86" is refused in "i386". The sizes are compared first, since for equal
    // sizes the index of the character before would wrap below 0.
    if (!name.ends_with(part)) continue;
    if (name.size() == part.size() || name[name.size() - part.size() - 1] == ':') return name;
  }
  return {};
}

// A target is named "format-architecture-variant...".
std::string_view architecture_in(std::string_view name) {
  // Drops the format, so that "pe-i386" leaves "i386". A name without a dash is searched whole.
  if (const size_t dash = name.find('-'); dash != std::string_view::npos)
    name.remove_prefix(dash + 1);
  // Variants are dropped from the right, one at a time, until an architecture fits: "i386-foo" is
  // tried first, then "i386". The longest candidate goes first because an architecture's name may
  // itself hold a dash. When no dash is left, the last result is returned even if it is empty.
  for (;;) {
    const std::string_view found = architecture_ending_in(name);
    const size_t dash = name.rfind('-');
    if (!found.empty() || dash == std::string_view::npos) return found;
    name = name.substr(0, dash);
  }
}

}  // namespace

std::string_view qiv_flavour_name(qiv_flavour flavour) {
  // The names end with `sym`, so a larger value would index past the array.
  if (flavour > qiv_flavour::sym) _qiv_abort();
  return flavour_names[static_cast<size_t>(flavour)];
}

// The list lives as long as the program, so a caller may keep the span.
std::span<const qiv_target* const> qiv_target_vectors() { return target_vectors; }

std::span<const qiv_target* const> qiv_recognised_vectors() { return recognised_vectors; }

std::vector<std::string_view> qiv_target_list() {
  std::vector<std::string_view> names;
  for (const qiv_target* target : target_vectors) names.push_back(target->name);
  return names;
}

// Stops at the first target that is accepted, so the order of target_vectors decides between
// several. Null means that none was, and no error is set here.
const qiv_target* qiv_iterate_over_targets(util::FunctionRef<bool(const qiv_target&)> accept) {
  for (const qiv_target* target : target_vectors) {
    if (accept(*target)) return target;
  }
  return nullptr;
}

const qiv_target* qiv_default_vector() {
  return chosen_default != nullptr ? chosen_default : *std::begin(target_vectors);
}

// Takes a triplet as well as a name. On failure the earlier default stays in force, and the error
// is the one that qiv_find_target_by_name set.
bool qiv_set_default_target(std::string_view name) {
  const qiv_target* target = qiv_find_target_by_name(name);
  if (target != nullptr) chosen_default = target;
  return target != nullptr;
}

// An exact name comes before any pattern. Once a target is found, the remaining rules are passed
// over by the null test. "default" has no meaning here; qiv_find_target handles it before calling.
const qiv_target* qiv_find_target_by_name(std::string_view name) {
  const qiv_target* target = target_named(name);
  for (const Triplet& triplet : qiv_target_triplets) {
    if (target == nullptr && util::wildcard_match(triplet.pattern, name)) {
      target = target_named(triplet.target);
    }
  }
  if (target == nullptr) return fail(qiv_error::invalid_target);
  return target;
}

const qiv_target* qiv_find_target(qiv_target_name name, qiv_file* file) {
  // The environment is consulted only when the caller gave no name, so an explicit name always
  // wins. If the variable is not set, `name` stays empty and the default applies.
  if (const char* setting = name ? nullptr : std::getenv("ZEMTARGET")) name = setting;
  const bool defaulted = !name || *name == "default";
  const qiv_target* target = defaulted ? qiv_default_vector() : qiv_find_target_by_name(*name);
  if (file != nullptr) {
    // Set even when the lookup fails, whereas the file's target is replaced only by one that was
    // found.
    file->target_was_defaulted = defaulted;
    if (target != nullptr) file->target = target;
  }
  return target;
}

// Goes through qiv_find_target, so a given file is changed in the same way as there.
std::optional<qiv_target_info> qiv_get_target_info(qiv_target_name name, qiv_file* file) {
  const qiv_target* target = qiv_find_target(name, file);
  if (target == nullptr) return std::nullopt;
  return qiv_target_info{.target = target,
                         .big_endian = target->byteorder == qiv_endian::big,
                         .leading_char = target->symbol_leading_char,
                         .architecture_name = architecture_in(target->name)};
}

}  // namespace qiv
