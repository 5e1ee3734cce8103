// Finds the version that a driver's version script gives a symbol. An exact name beats a wildcard,
// any wildcard beats "*", and among equals a global pattern beats a local one.

#pragma once

#include <span>
#include <string_view>

namespace qiv {

struct version_pattern {
  std::string_view text;
  bool literal = false;
  bool names_versioned_symbol = false;  // a symbol of that name has this version already
  bool used_by_script = false;          // set when it matches as a global pattern
};

struct version_node {
  version_node* next = nullptr;
  std::span<version_pattern> globals;
  std::span<version_pattern> locals;

  // The pattern that matches next after `previous`, or first; null when there is no more.
  version_pattern* (*match)(std::span<version_pattern> patterns, version_pattern* previous,
                            std::string_view name) = nullptr;
};

struct symbol_version {
  version_node* node = nullptr;
  bool hide = false;
};

symbol_version qiv_find_version_for_sym(version_node* first, std::string_view name);

inline bool qiv_hide_sym_by_version(version_node* first, std::string_view name) {
  return qiv_find_version_for_sym(first, name).hide;
}

}  // namespace qiv
