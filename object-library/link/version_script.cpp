/*
 * Finds a name's version in one walk over the list of nodes, then a choice by rank. Each node's
 * globals are tried before its locals, and a literal match in either ends the walk. Wildcard
 * matches only leave their node in a shared record, where a later node replaces an earlier one.
 * Unless a literal local has already given the answer, the record is read from the strongest kind
 * of match to the weakest.
 */
#include "object-library/link/version_script.h"

#include "utility-library/linked_range.h"

namespace qiv {
namespace {

// The last node that matched in each way.
struct version_matches {
  version_node* global = nullptr;
  version_node* local = nullptr;
  version_node* star_global = nullptr;
  version_node* star_local = nullptr;
  version_node* existing_version = nullptr;
};

bool is_star(const version_pattern& pattern) { return !pattern.literal && pattern.text == "*"; }

// These two tell whether the name itself was found, which ends the search.
bool match_globals(version_node& node, std::string_view name, version_matches& matches) {
  if (node.globals.empty()) return false;
  for (version_pattern* pattern = node.match(node.globals, nullptr, name); pattern != nullptr;
       pattern = node.match(node.globals, pattern, name)) {
    (is_star(*pattern) ? matches.star_global : matches.global) = &node;
    if (pattern->names_versioned_symbol) matches.existing_version = &node;
    pattern->used_by_script = true;
    if (pattern->literal) return true;
  }
  return false;
}

bool match_locals(version_node& node, std::string_view name, version_matches& matches) {
  if (node.locals.empty()) return false;
  for (version_pattern* pattern = node.match(node.locals, nullptr, name); pattern != nullptr;
       pattern = node.match(node.locals, pattern, name)) {
    // Nothing is recorded here, because the caller answers with this node at once and reads no
    // other match.
    if (pattern->literal) return true;
    (is_star(*pattern) ? matches.star_local : matches.local) = &node;
  }
  return false;
}

}  // namespace

symbol_version qiv_find_version_for_sym(version_node* first, std::string_view name) {
  version_matches matches;
  for (version_node& node : util::linked(first)) {
    // The literal's node has just replaced any earlier wildcard's in `matches.global`, so it is
    // the one chosen below.
    if (match_globals(node, name, matches)) break;
    if (match_locals(node, name, matches)) return {&node, true};
  }
  // The plain symbol is hidden when one with this version exists beside it.
  const auto exported = [&](version_node* node) {
    return symbol_version{node, node == matches.existing_version};
  };
  if (matches.global != nullptr) return exported(matches.global);
  if (matches.local != nullptr) return {matches.local, true};
  if (matches.star_global != nullptr) return exported(matches.star_global);
  // With no match at all this gives a null node and a symbol that is not hidden.
  return {matches.star_local, matches.star_local != nullptr};
}

}  // namespace qiv
