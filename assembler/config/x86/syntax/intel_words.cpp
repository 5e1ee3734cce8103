/*
 * Decides which words and signs are operators in Intel syntax and hands their codes to the
 * expression parser. Names pass a cheap filter on first letter and length, then a search in one of
 * two tables, for operators and for types. intel_parse_name answers with a code, with `absent` for
 * what is no operator, or with `illegal` for one in the wrong place. The state in `intel_parse`,
 * set up by IntelOperandScope, says whether an operand is being read and whether a bracket in it
 * has failed. A relocation suffix goes straight into the current instruction.
 */
#include "assembler/config/x86/syntax/intel_words.h"

#include <algorithm>
#include <array>

#include "assembler/config/x86/instruction.h"
#include "assembler/config/x86/reloc_suffix.h"
#include "assembler/config/x86/syntax/characters.h"
#include "assembler/directives/statement_end.h"
#include "assembler/expressions/parser.h"
#include "assembler/input/cursor.h"
#include "assembler/target_hooks.h"

namespace kel {
namespace x86 {
namespace {

constexpr int full_pointer_rank = 10;  // above every other operator

// `operand_count` is 1 for a prefix and 2 for an infix operator; a word asked for with the other
// count is illegal.
struct operator_word {
  std::string_view name;
  expr_op code;
  int operand_count;
};

constexpr operator_word operator_words[] = {
    {"and", expr_op::bit_and, 2},
    {"eq", expr_op::eq, 2},
    {"ge", expr_op::ge, 2},
    {"gt", expr_op::gt, 2},
    {"le", expr_op::le, 2},
    {"lt", expr_op::lt, 2},
    {"mod", expr_op::modulus, 2},
    {"ne", expr_op::ne, 2},
    {"not", expr_op::bit_not, 1},
    {"offset", intel_op::offset, 1},
    {"or", expr_op::bit_ior, 2},
    {"shl", expr_op::lshift, 2},
    {"short", intel_op::short_branch, 1},
    {"shr", expr_op::rshift, 2},
    {"xor", expr_op::bit_xor, 2},
};

struct type_word {
  std::string_view name;
  expr_op code;
  std::array<uint16_t, 3> size;  // by `code_mode`
};

// Several names may share a code, as qword and mmword do, so a code does not lead back to one
// name.
constexpr type_word type_words[] = {
    {"dword", intel_op::dword_ptr, {4, 4, 4}},
    {"byte", intel_op::byte_ptr, {1, 1, 1}},
    {"word", intel_op::word_ptr, {2, 2, 2}},
    {"fword", intel_op::fword_ptr, {6, 6, 6}},
    {"qword", intel_op::qword_ptr, {8, 8, 8}},
    {"mmword", intel_op::qword_ptr, {8, 8, 8}},
    {"tbyte", intel_op::tbyte_ptr, {10, 10, 10}},
    {"oword", intel_op::xmmword_ptr, {16, 16, 16}},
    {"xmmword", intel_op::xmmword_ptr, {16, 16, 16}},
    {"ymmword", intel_op::ymmword_ptr, {32, 32, 32}},
    {"zmmword", intel_op::zmmword_ptr, {64, 64, 64}},
    {"near", intel_op::near_ptr, {0xff04, 0xff02, 0xff08}},
    {"far", intel_op::far_ptr, {0xff06, 0xff05, 0xff06}},
};

// Every name in an expression is looked up, and few are words. For each letter, this has a bit for
// the length of each word that starts with it, which turns most names away at once.
constexpr auto word_lengths = util::make_byte_table<uint8_t>([](int c) {
  unsigned lengths = 0;
  const auto note = [&](std::string_view name) {
    if (name.front() == util::to_lower(c)) lengths |= 1U << name.size();
  };
  for (const operator_word& word : operator_words) note(word.name);
  for (const type_word& word : type_words) note(word.name);
  return lengths;
});

// The length of the longest names, such as "xmmword". It is also the highest bit a uint8_t in
// `word_lengths` can hold, and word_key has room for eight letters, so a longer word would need a
// wider table.
constexpr size_t longest_word = 7;

// True only means that a search is worthwhile: "of" passes because "or" also has two letters and
// starts with "o". The length is checked before it is used as a shift.
bool may_be_word(std::string_view name) {
  return !name.empty() && name.size() <= longest_word &&
         (word_lengths[static_cast<uint8_t>(name.front())] >> name.size() & 1) != 0;
}

// The letters of a word in lower case, one to a byte, so that a word is compared with each in a
// table at one go.
constexpr uint64_t word_key(std::string_view name) {
  // "or" and "OR" both give 0x6f72.
  uint64_t key = 0;
  for (const char c : name) key = key << 8 | static_cast<uint8_t>(util::to_lower(c));
  return key;
}

template <typename Word, size_t Count>
constexpr std::array<uint64_t, Count> keys_of(const Word (&words)[Count]) {
  std::array<uint64_t, Count> keys{};
  for (size_t n = 0; n < Count; ++n) keys[n] = word_key(words[n].name);
  return keys;
}

constexpr auto operator_keys = keys_of(operator_words);
constexpr auto type_keys = keys_of(type_words);

template <typename Word, size_t Count>
const Word* find_word(const Word (&words)[Count], const std::array<uint64_t, Count>& keys,
                      std::string_view name) {
  // Callers may pass any length. An empty name has the key 0, which no word has.
  if (name.size() > longest_word) return nullptr;
  const uint64_t key = word_key(name);
  const auto found = std::find(keys.begin(), keys.end(), key);
  return found != keys.end() ? &words[found - keys.begin()] : nullptr;
}

const type_word* find_type_word(std::string_view name) {
  return find_word(type_words, type_keys, name);
}

const operator_word* find_operator_word(std::string_view name) {
  return find_word(operator_words, operator_keys, name);
}

// The suffix is noted for the operand, and its text is overwritten with "+0000000 ".
expr_op take_reloc_suffix() {
  // Without a current operand there is no place to note the suffix.
  if (insn.current_operand < 0) return expr_op::illegal;
  qiv::qiv_reloc_code& code = insn.op_relocs[insn.current_operand];
  const std::optional<reloc_suffix> suffix = parse_reloc_suffix();
  // An operand takes one suffix; a second finds the code already set.
  if (code != qiv::QIV_RELOC_NONE || !suffix) return expr_op::illegal;
  code = suffix->code;
  *input_position++ = '+';
  // For a length of 8 this makes a '+', seven zeros and a blank. The position is left behind the
  // '+', so the parser goes on with the zeros as the right side of the addition returned here.
  std::fill_n(input_position, suffix->length - 1, '0');
  input_position[suffix->length - 1] = ' ';
  return expr_op::add;
}

expr_op parse_operator_sign() {
  if (accept_char(':')) return intel_op::full_pointer;
  if (accept_char('[')) return expr_op::index;
  return *input_position == '@' ? take_reloc_suffix() : expr_op::illegal;
}

// The end of " ptr", or null.
template <typename Char>
Char* skip_ptr(Char* text) {
  // Takes exactly one blank and either case. The first mismatch ends the loop, so a terminating
  // zero is not passed. "ptrs" is refused by the check behind it.
  for (const char c : std::string_view{" ptr"}) {
    if (util::to_lower(*text++) != c) return nullptr;
  }
  return is_name_part(*text) ? nullptr : text;
}

}  // namespace

// The whole state is replaced, so open_brackets and bracket_failed do not carry over from an
// earlier operand.
IntelOperandScope::IntelOperandScope() : state_(intel_parse, {.in_operand = target.intel_syntax}) {}

// The rank follows the syntax at the time of the call, so it has to be set again when the syntax
// changes.
void set_full_pointer_rank() {
  expr_set_rank(intel_op::full_pointer, target.intel_syntax ? full_pointer_rank : 0);
}

std::optional<kel_value> intel_type_size(std::string_view name) {
  const type_word* const word = may_be_word(name) ? find_type_word(name) : nullptr;
  if (word == nullptr) return std::nullopt;
  return word->size[static_cast<size_t>(target.mode)];
}

const char* end_of_intel_word(const char* name, const char* end) {
  const std::string_view word{name, static_cast<size_t>(end - name)};
  if (!may_be_word(word)) return nullptr;
  // A type word counts here even without " ptr", whereas intel_parse_name then answers `absent`.
  if (find_type_word(word) != nullptr) return end_of_ptr(end);
  return find_operator_word(word) != nullptr ? end : nullptr;
}

const char* end_of_ptr(const char* end) {
  const char* const after_ptr = skip_ptr(end);
  return after_ptr != nullptr ? after_ptr : end;
}

// Null, with `code` untouched, unless a type word and " ptr" stand at the start of the text.
char* read_size_operator(char* text, expr_op& code) {
  size_t length = 0;
  while (util::is_letter(text[length])) ++length;
  const type_word* const word = find_type_word({text, length});
  char* const end = word != nullptr ? skip_ptr(text + length) : nullptr;
  if (end == nullptr) return nullptr;
  code = word->code;
  return after_blank(end);
}

// The parser reads a bracket that has failed a second time, as an operator. So that this does not
// multiply, the brackets around it and behind it give the whole operand up.
void parse_brackets(expression& result) {
  char* const start = input_position;
  expression inside;
  if (intel_parse.open_brackets == max_intel_depth / 4) intel_parse.bracket_failed = true;
  if (!intel_parse.bracket_failed) {
    const util::ScopedValue depth{intel_parse.open_brackets, intel_parse.open_brackets + 1};
    ++input_position;
    inside = parse_expression();
  }

  // Also reached when a bracket further in has failed: in "[[eax" the inner one sets the flag, and
  // the outer one then skips the rest instead of trying again.
  if (intel_parse.bracket_failed) {
    skip_rest_of_statement();
    result.op = expr_op::illegal;
  } else if (accept_char(']')) {
    // add_symbol is not set, which tells the simplifier that nothing stood before the bracket.
    result = {.op_symbol = &expr_build_symbol(inside), .op = expr_op::index};
  } else {
    intel_parse.bracket_failed = true;
    input_position = start;
  }
}

}  // namespace x86

// Outside an operand nothing would take the target's own operators out of the expression again.
expr_op intel_parse_name(std::string_view name, int operand_count) {
  using namespace x86;
  if (!target.intel_syntax) return expr_op::absent;
  // An empty name asks about a sign, and the signs are all infix.
  if (name.empty()) {
    return operand_count == 2 && intel_parse.in_operand ? parse_operator_sign() : expr_op::illegal;
  }
  if (!may_be_word(name)) return expr_op::absent;

  if (const type_word* const type = find_type_word(name)) {
    // The position must be just behind the name. Without " ptr" the word is an ordinary name, so a
    // symbol may be called "byte".
    char* const end = skip_ptr(input_position);
    if (end == nullptr) return expr_op::absent;
    input_position = end;
    return operand_count == 1 && intel_parse.in_operand ? type->code : expr_op::illegal;
  }
  const operator_word* const word = find_operator_word(name);
  if (word == nullptr) return expr_op::absent;
  // Words such as "and" and "shl" work outside operands too; "offset" and "short" do not.
  const bool has_meaning = word->code < expr_op::first_target || intel_parse.in_operand;
  return has_meaning && word->operand_count == operand_count ? word->code : expr_op::illegal;
}

bool i386_operator_words_active() { return x86::target.intel_syntax; }

bool i386_index_operator_active() { return x86::intel_parse.in_operand; }

}  // namespace kel
