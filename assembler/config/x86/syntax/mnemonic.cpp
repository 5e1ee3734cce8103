// Prefixes are rows of the template table like any mnemonic, so one loop reads words until one of
// them is no prefix or has nothing behind it. A word that the table lacks is tried again without
// its encoding suffix and without its size suffix. What the index gave for a word is kept in a
// small table of the words read lately, since a source names few mnemonics again and again, and a
// word with a size suffix costs two searches of the index, the first of them a vain one.

#include "assembler/config/x86/syntax/mnemonic.h"

#include "assembler/config/x86/instruction.h"
#include "assembler/config/x86/matching/availability.h"
#include "assembler/config/x86/processor_selection.h"
#include "assembler/config/x86/syntax/characters.h"
#include "assembler/config/x86/tables/mnemonic_index.h"
#include "assembler/settings_count.h"
#include "assembler/shortcuts.h"
#include "utility-library/hash_functions.h"

namespace kel::x86 {
namespace {

constexpr size_t max_mnemonic_length = 19;
// Room for the longest word in whole words of eight letters, which compare a word at a time.
constexpr size_t word_capacity = 24;
constexpr char prefix_separator = '/';

// One word in lower case, the unused letters zero. It is hashed while it is read, with and without
// its last letter.
struct word {
  std::array<char, word_capacity> letters{};
  size_t length = 0;
  uint32_t hash = 0;
  uint32_t stem_hash = 0;

  std::string_view text() const { return {letters.data(), length}; }
  std::string_view stem() const { return {letters.data(), length - 1}; }
};

void report_unknown_instruction(const char* text) { kel_error("no such instruction: `%s'", text); }

void report_invalid_character(char c) {
  kel_error("invalid character %s in mnemonic", format_invalid_char(c));
}

void report_wrong_mode(std::string_view name) {
  if (in_64bit_code()) {
    kel_error("`%s' is not supported in 64-bit mode", name);
  } else {
    kel_error("`%s' is only supported in 64-bit mode", name);
  }
}

bool may_end_word(char c) {
  return c == ' ' || c == '\0' || (!target.intel_syntax && (c == prefix_separator || c == ','));
}

// Returns the end of the word, or null after an error.
char* read_word(char* start, word& result) {
  result.letters = {};
  size_t length = 0;
  uint32_t hash = 0;
  uint32_t stem_hash = 0;
  for (char c = 0; (c = mnemonic_chars[start[length]]) != 0; ++length) {
    if (length == max_mnemonic_length) {
      report_unknown_instruction(start);
      return nullptr;
    }
    result.letters[length] = c;
    stem_hash = hash;
    hash = util::hash_string_step(hash, c);
  }
  result.length = length;
  result.hash = hash;
  result.stem_hash = stem_hash;

  char* const end = start + length;
  if (!may_end_word(*end)) {
    report_invalid_character(*end);
  } else if (length != 0) {
    return end;
  } else if (*end == prefix_separator) {
    kel_error("expecting prefix; got nothing");
  } else {
    kel_error("expecting mnemonic; got nothing");
  }
  return nullptr;
}

void apply_pseudo_prefix(pseudo_prefix request) {
  switch (request) {
    case pseudo_prefix::disp8: insn.disp_pref = displacement_preference::bits8; break;
    case pseudo_prefix::disp16: insn.disp_pref = displacement_preference::bits16; break;
    case pseudo_prefix::disp32: insn.disp_pref = displacement_preference::bits32; break;
    case pseudo_prefix::load: insn.dir_pref = direction_preference::load; break;
    case pseudo_prefix::store: insn.dir_pref = direction_preference::store; break;
    case pseudo_prefix::vex: insn.vec_pref = vector_preference::vex; break;
    case pseudo_prefix::vex3: insn.vec_pref = vector_preference::vex3; break;
    case pseudo_prefix::evex: insn.vec_pref = vector_preference::evex; break;
    case pseudo_prefix::rex: insn.rex_pref = true; break;
    case pseudo_prefix::nooptimize: insn.no_optimize = true; break;
  }
}

bool record_prefix(const insn_template& row) {
  if (!is_valid_in_code_mode(row)) {
    report_wrong_mode(row.name());
    return false;
  }
  const size_kind own_size = in_16bit_code() ? size_kind::bits16 : size_kind::bits32;
  if (!in_64bit_code() && row.opcode_modifier.size == own_size) {
    kel_error("redundant %s prefix", row.name());
    return false;
  }
  if (row.opcode_length == 0) {
    apply_pseudo_prefix(static_cast<pseudo_prefix>(row.base_opcode));
    return true;
  }
  const std::optional<prefix_slot> slot = add_prefix(row.base_opcode);
  if (slot == repeat_slot) insn.repeat_prefix = &row;
  if (row.cpu_flags.has(cpu_feature::ibt)) insn.notrack = true;
  return slot.has_value();
}

// The older spellings of some pseudo-prefixes: "mov.s", "jmp.d32".
[[gnu::cold]] bool cut_encoding_suffix(word& mnemonic) {
  const size_t dot = mnemonic.text().rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view suffix = mnemonic.text().substr(dot);
  if (suffix == ".s") {
    insn.dir_pref = direction_preference::swap;
  } else if (suffix == ".d8") {
    insn.disp_pref = displacement_preference::bits8;
  } else if (suffix == ".d32") {
    insn.disp_pref = displacement_preference::bits32;
  } else {
    return false;
  }
  mnemonic.length = dot;
  mnemonic.hash = util::hash_string(mnemonic.text());
  mnemonic.stem_hash = util::hash_string(mnemonic.stem());
  return true;
}

size_suffix intel_size_suffix(std::string_view mnemonic) {
  const x87_kind kind = float_mnemonic_kind(mnemonic);
  switch (mnemonic.back()) {
    case 'b': return size_suffix::b;
    case 'w':
      return kind == x87_kind::integer || kind == x87_kind::control ? size_suffix::s
                                                                    : size_suffix::w;
    case 'd': return kind == x87_kind::floating ? size_suffix::s : size_suffix::l;
    case 'q': return size_suffix::q;
    default: return size_suffix::none;
  }
}

size_suffix att_size_suffix(char last) {
  const bool is_suffix = last == 'l' || last == 'b' || last == 'w' || last == 's' || last == 'q';
  return is_suffix ? static_cast<size_suffix>(last) : size_suffix::none;
}

template_group find_without_size_suffix(const word& mnemonic) {
  insn.suffix = target.intel_syntax ? intel_size_suffix(mnemonic.text())
                                    : att_size_suffix(mnemonic.text().back());
  if (insn.suffix == size_suffix::none) return {};
  return look_up_mnemonic(mnemonic.stem(), mnemonic.stem_hash);
}

// After the search without the size suffix has failed.
template_group find_without_encoding_suffix(word& mnemonic) {
  if (!cut_encoding_suffix(mnemonic)) return {};
  insn.suffix = size_suffix::none;
  const template_group found = look_up_mnemonic(mnemonic.text(), mnemonic.hash);
  return found.empty() ? find_without_size_suffix(mnemonic) : found;
}

// A word and what the index gave for it: its own templates, or with `by_stem` those of the word
// without its last letter, which is the size suffix `suffix`. The syntax decides which letters are
// suffixes, so an entry serves only under the settings it was made under. The searches it cost are
// counted again when it is recalled, so that the statistics stay those of the index.
struct known_word {
  std::array<char, word_capacity> letters{};
  size_t length = 0;  // 0 in an empty entry
  uint64_t made_under = 0;
  bool by_stem = false;
  size_suffix suffix = size_suffix::none;
  template_group templates;
  uint32_t searches = 0;
  uint32_t collisions = 0;
};

constexpr unsigned known_word_bits = 8;
constinit std::array<known_word, size_t{1} << known_word_bits> known_words{};

known_word& known_word_slot(const word& mnemonic) {
  return known_words[first_mnemonic_slot(mnemonic.hash) & (known_words.size() - 1)];
}

const known_word* recall(const word& mnemonic) {
  if (plain_road(shortcut::mnemonic_recall)) return nullptr;
  const known_word& known = known_word_slot(mnemonic);
  if (known.length != mnemonic.length || known.letters != mnemonic.letters ||
      known.made_under != SettingsCount::now()) {
    return nullptr;
  }
  mnemonic_index_use.searches += known.searches;
  mnemonic_index_use.collisions += known.collisions;
  return &known;
}

// `before` is the use of the index before the word's first search.
void remember(const word& mnemonic, template_group templates, bool by_stem,
              index_statistics before) {
  known_word_slot(mnemonic) = {.letters = mnemonic.letters,
                               .length = mnemonic.length,
                               .made_under = SettingsCount::now(),
                               .by_stem = by_stem,
                               .suffix = insn.suffix,
                               .templates = templates,
                               .searches = mnemonic_index_use.searches - before.searches,
                               .collisions = mnemonic_index_use.collisions - before.collisions};
}

// The templates of the word itself, remembered or searched for. A word remembered with `by_stem`
// names nothing itself, and the templates are those of its stem.
struct word_match {
  template_group templates;
  bool by_stem = false;
};

// `before` is set to the use of the index before a search.
word_match look_up_word(const word& mnemonic, index_statistics& before) {
  if (const known_word* const known = recall(mnemonic)) {
    if (known->by_stem) insn.suffix = known->suffix;
    return {known->templates, known->by_stem};
  }
  before = mnemonic_index_use;
  const template_group found = look_up_mnemonic(mnemonic.text(), mnemonic.hash);
  if (!found.empty()) remember(mnemonic, found, false, before);
  return {found};
}

// For a word that the index lacks, searched for since `before`.
template_group find_without_suffixes(word& mnemonic, index_statistics before) {
  const template_group found = find_without_size_suffix(mnemonic);
  if (found.empty()) return find_without_encoding_suffix(mnemonic);
  remember(mnemonic, found, true, before);
  return found;
}

// At a comma behind the mnemonic: ",pt" or ",pn".
[[gnu::cold]] char* parse_branch_hint(char* text) {
  const jump_kind jump = insn.first_template().opcode_modifier.jump;
  const bool takes_hint = jump == jump_kind::relaxable || jump == jump_kind::byte;
  if (takes_hint && text[1] == 'p' && (text[2] == 't' || text[2] == 'n')) {
    if (!add_prefix(text[2] == 't' ? prefix::ds : prefix::cs)) return nullptr;
    text += 3;
  }
  if (*text != ',') return text;
  report_invalid_character(*text);
  return nullptr;
}

// The code mode and the processor need not be satisfied by the same template.
bool check_availability() {
  cpu_match found;
  for (const insn_template& row : insn.templates) {
    found |= template_cpu_match(row);
    if (found != perfect_cpu_match) continue;
    if (!cpu_has(cpu_feature::i386) && !in_16bit_code()) {
      kel_warn("use .code16 to ensure correct addressing mode");
    }
    return true;
  }
  const std::string_view name = insn.first_template().name();
  if (found.has(code_mode_matches)) {
    kel_error("`%s' is not supported on `%s%s'", name, processor_name(), extension_names());
  } else {
    report_wrong_mode(name);
  }
  return false;
}

}  // namespace

char* parse_insn(char* statement) {
  word mnemonic;
  char* start = statement;
  char* end = nullptr;
  template_group found;
  index_statistics before;
  for (;; start = end + 1) {
    end = read_word(start, mnemonic);
    if (end == nullptr) return nullptr;
    const word_match match = look_up_word(mnemonic, before);
    found = match.templates;
    if (match.by_stem || found.empty() || !found.front().opcode_modifier.is_prefix) break;
    if (*after_blank(end) == '\0') break;  // a prefix by itself counts as an instruction
    if (!record_prefix(found.front())) return nullptr;
  }

  if (found.empty()) found = find_without_suffixes(mnemonic, before);
  if (found.empty()) {
    report_unknown_instruction(start);
    return nullptr;
  }
  insn.templates = found;
  if (*end == ',') end = parse_branch_hint(end);
  return end != nullptr && check_availability() ? end : nullptr;
}

}  // namespace kel::x86
