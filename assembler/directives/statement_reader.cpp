// A statement is told by its first name and the character behind it. It is read where it stands in
// the input buffer: only its name is put into lower case, and an instruction is cut at its end
// while the target has it. Whatever is usually off costs one test.

#include "assembler/directives/statement_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <utility>

#include "assembler/debug_info_hooks.h"
#include "assembler/dependency_file.h"
#include "assembler/directives/alignment.h"
#include "assembler/directives/assignment.h"
#include "assembler/directives/bundles.h"
#include "assembler/directives/conditionals.h"
#include "assembler/directives/control_directives.h"
#include "assembler/directives/directive_table.h"
#include "assembler/directives/integer_data.h"
#include "assembler/directives/space.h"
#include "assembler/directives/statement_end.h"
#include "assembler/directives/symbol_names.h"
#include "assembler/expressions/parser.h"
#include "assembler/fragments/frag.h"
#include "assembler/input/byte_scan.h"
#include "assembler/input/input_stack.h"
#include "assembler/listing_hooks.h"
#include "assembler/macro_hooks.h"
#include "assembler/settings.h"
#include "assembler/settings_count.h"
#include "assembler/shortcuts.h"
#include "assembler/symbols/labels.h"
#include "assembler/symbols/numbered_labels.h"
#include "assembler/symbols/symbol_table.h"
#include "assembler/target_hooks.h"
#include "utility-library/scoped_value.h"

namespace kel {
namespace {

constinit struct {
  bool end_directive_seen = false;
  const char* last_listed_line_end = nullptr;  // so that a label does not list its line twice
} reader;

// The name that starts a statement, in the input buffer.
struct statement_name {
  char* start;
  size_t length;
  bool may_have_capitals = true;

  std::string_view text() const { return {start, length}; }
};

// Moves the cursor past the character that ends a statement.
void continue_after(char* end) { input_position = end < input_limit ? end + 1 : input_limit; }

std::string_view rest_of_buffer() {
  return {input_position, static_cast<size_t>(input_limit - input_position)};
}

// The listing.

// A line of an expansion is in no file, so the listing is given its text, marked with its depth.
[[gnu::noinline]] void list_statement() {
  if (macro_nesting == 0 || !settings.listing_options.has(listing_macro_expansions)) {
    listing_newline();
    return;
  }
  char* end = statement_end_quietly(input_position);
  if (std::exchange(reader.last_listed_line_end, end) == end) return;
  listing_newline(std::string(macro_nesting, '>').append(" ").append(input_position, end));
}

// MRI alignment.

bool may_stand_at_odd_address(const pseudo_op_entry& directive) {
  if (directive.handler == s_byte || directive.handler == s_space) return directive.argument == 1;
  constexpr directive_handler without_output[] = {s_if,   s_ifdef, s_ifc,   s_ifeqs,
                                                  s_else, s_endif, s_globl, s_ignore};
  return std::count(std::begin(without_output), std::end(without_output), directive.handler) != 0;
}

// A label on the line moves behind the padding.
[[gnu::noinline]] void perform_mri_alignment() {
  do_align_with_fill(1);
  mri_pending_alignment = false;
  if (current_line_label == nullptr) return;
  symbol_set_frag(*current_line_label, current_frag);
  S_SET_VALUE(*current_line_label, frag_current_offset());
}

// Statements that start with a name.

// A capital letter lacks the bit that sets lower case apart. A name whose characters all have it
// has no capital; one with a character without it ('_', '@', a byte above 127) may have one.
constexpr uint8_t lower_case_bit = 0x20;

// Two characters a round, the first of them the start of the name.
[[gnu::always_inline]] inline statement_name read_statement_name() {
  char* start = input_position;
  if (*start == '"') [[unlikely]] {
    return {start + 1, expr_get_symbol_name().size()};
  }
  char* end = start;
  auto common_bits = static_cast<uint8_t>(*start);
  for (;; end += 2) {
    if (!is_name_part(end[1])) {
      end += 1;
      break;
    }
    common_bits &= static_cast<uint8_t>(end[1]);
    if (!is_name_part(end[2])) {
      end += 2;
      break;
    }
    common_bits &= static_cast<uint8_t>(end[2]);
  }
  input_position = end;
  return {start, static_cast<size_t>(end - start), (common_bits & lower_case_bit) == 0};
}

// A name in a buffer of the input that is not too long is looked at as two vectors.
bool has_capital(statement_name name) {
  constexpr size_t vector_size = byte_scan::vector_size;
  constexpr size_t room = 2 * vector_size;
  static_assert(input_readable_behind_limit >= room - 1);
  if (name.length < room && !plain_road(shortcut::directive_capitals)) {
    const uint32_t capitals = byte_scan::capitals(name.start) |
                              byte_scan::capitals(name.start + vector_size) << vector_size;
    const uint32_t in_name = (uint32_t{1} << name.length) - 1;
    return (capitals & in_name) != 0;
  }
  return std::ranges::any_of(name.text(), [](char c) { return util::is_upper(c); });
}

// Puts the name into lower case where it stands. False when it had no capital letter after all.
bool lower_in_place(statement_name name) {
  if (!has_capital(name)) return false;
  for (char& c : std::span{name.start, name.length}) c = util::to_lower(c);
  return true;
}

// Where the "=" is, if one follows the name that the cursor has just passed.
const char* find_assignment_operator() {
  const char* next = input_position + (util::is_blank(*input_position) ? 1 : 0);
  return *next == '=' ? next : nullptr;
}

// The cursor is at the end of the statement.
[[gnu::noinline]] bool try_macro_call(const char* start) {
  std::optional<string_buffer> expansion = macro_expand_call(input_since(start));
  if (!expansion) return false;
  input_scrub_include_buffer(std::move(*expansion), text_origin::expansion);
  return true;
}

void read_unknown_directive(statement_name name) {
  if (mri_pending_alignment) perform_mri_alignment();
  input_position = statement_end_quietly(input_position);
  if (any_macro_defined && try_macro_call(name.start)) return;
  kel_error("unknown pseudo-op: `%s'", name.text());
  continue_after(input_position);
}

// Calls the handler with the cursor on the operands, and moves past the statement's end.
[[gnu::always_inline]] inline void run_handler(const pseudo_op_entry* directive) {
  if (mri_pending_alignment && !may_stand_at_odd_address(*directive)) perform_mri_alignment();
  directive->handler(directive->argument);
}

[[gnu::always_inline]] inline void continue_after_directive() {
  // A handler that took a body or began another input is at the start of a statement already.
  if (at_statement_end() && !is_statement_end(input_position[-1])) continue_after(input_position);
}

[[gnu::always_inline]] inline void run_directive(const pseudo_op_entry* directive) {
  if (util::is_blank(*input_position)) ++input_position;
  run_handler(directive);
  if (directive->handler == s_end && end_directive_accepted()) {
    reader.end_directive_seen = true;
    input_position = input_limit;
  } else {
    continue_after_directive();
  }
}

// Directives come in runs of one kind (".byte", ".long", ".loc"), so a directive found is also
// remembered by the text that begins its statement: the dot, the name and the character behind
// it, compared as two words (or one vector) before the name is even measured. A few kinds
// alternate, around instructions and labels, so each is remembered in a place of its own, picked by
// two letters. A place that remembers nothing has a text that no statement has: it starts with a
// NUL. A place serves only under the settings it was filled under, which include the directive
// tables. A place fills a cache line.
struct alignas(64) remembered_directive {
  alignas(16) std::array<uint64_t, 2> text{};
  alignas(16) std::array<uint64_t, 2> mask{~uint64_t{0}, ~uint64_t{0}};  // which bytes count
  size_t operands_offset = 0;  // behind the name and the blank after it, if any
  const pseudo_op_entry* entry = nullptr;
  uint32_t* finds = nullptr;  // the table's count of the finds of the entry
  uint64_t made_under = 0;
};

constexpr int remembered_directive_place_bits = 6;
constexpr size_t remembered_statement_room = 2 * sizeof(uint64_t);
// The words are read from a buffer of the input, whatever is left of it.
static_assert(input_readable_behind_limit >= remembered_statement_room - 1);

constinit std::array<remembered_directive, size_t{1} << remembered_directive_place_bits>
    remembered_directives{};

std::array<uint64_t, 2> words_at(const char* text) {
  std::array<uint64_t, 2> words{};
  std::memcpy(words.data(), text, sizeof words);
  return words;
}

// The second and the fourth character tell the common directives apart; they are taken from the
// first word as it was read, and mixed by a multiplier under which the directives that compilers
// write most each have a place of their own, unless they share those two letters.
remembered_directive& place_to_remember(uint64_t first_word) {
  constexpr auto second_and_fourth =
      std::bit_cast<uint64_t>(std::array<uint8_t, sizeof(uint64_t)>{0, 0xff, 0, 0xff});
  constexpr int to_low_half = std::endian::native == std::endian::little ? 0 : 32;
  constexpr uint32_t mix = 0x1bd8f679;
  const auto letters = static_cast<uint32_t>((first_word & second_and_fourth) >> to_low_half);
  return remembered_directives[(letters * mix) >> (32 - remembered_directive_place_bits)];
}

bool begins_as_remembered(const char* start, const remembered_directive& place) {
  return byte_scan::equal_under_mask(start, place.mask.data(), place.text.data());
}

// The mask of the first `count` bytes of the two words.
std::array<uint64_t, 2> mask_of(size_t count) {
  constexpr auto ones_then_zeros = [] {
    std::array<char, 2 * remembered_statement_room> bytes{};
    std::fill_n(bytes.begin(), remembered_statement_room, '\xff');
    return bytes;
  }();
  return words_at(ones_then_zeros.data() + remembered_statement_room - count);
}

// Only a name that ends at a blank or at the end of the line may stand for later statements: the
// character behind it is compared with theirs. ".end" stops the file, and is never remembered.
void remember_directive(statement_name name, const pseudo_op_entry& directive) {
  const char delimiter = name.start[name.length];
  const size_t length = name.length + 1;
  if (name.may_have_capitals || !(util::is_blank(delimiter) || delimiter == '\n') ||
      length > remembered_statement_room || directive.handler == s_end) {
    return;
  }
  uint32_t* finds = pseudo_op_find_count(directive);
  if (finds == nullptr) return;
  const std::array<uint64_t, 2> mask = mask_of(length);
  const std::array<uint64_t, 2> words = words_at(name.start);
  place_to_remember(words[0]) = {{words[0] & mask[0], words[1] & mask[1]},
                                 mask,
                                 util::is_blank(delimiter) ? length : name.length,
                                 &directive,
                                 finds,
                                 SettingsCount::now()};
}

void read_directive(statement_name name) {
  const pseudo_op_entry* directive = pseudo_op_find(name.text().substr(1));
  if (directive == nullptr) return read_unknown_directive(name);
  remember_directive(name, *directive);
  run_directive(directive);
}

// A statement that begins as an earlier directive's did is that directive again, unless its name
// is assigned to. Where "=" would stand is known: behind the blank, or on the line's end.
bool read_repeated_directive(char* start) {
  if (plain_road(shortcut::directive_repeated)) return false;
  uint64_t first_word = 0;
  std::memcpy(&first_word, start, sizeof first_word);
  const remembered_directive& place = place_to_remember(first_word);
  if (!begins_as_remembered(start, place) || place.made_under != SettingsCount::now() ||
      start[place.operands_offset] == '=') {
    return false;
  }
  input_position = start + place.operands_offset;
  ++*place.finds;
  run_handler(place.entry);
  continue_after_directive();
  return true;
}

void line_debug_hook() {
  if (settings.debug_info_kind == debug_format::stabs) stab_emit_line();
}

void read_instruction(statement_name name) {
  char* end = input_position = statement_end_in_input_buffer(input_position);
  line_debug_hook();
  if (any_macro_defined && try_macro_call(name.start)) return;
  if (mri_pending_alignment) perform_mri_alignment();

  const TextCut cut{end};
  if (bundle_align_power == 0) {
    md_assemble(name.start);
  } else {
    assemble_in_bundle(name.start);
  }
  if (input_position == nullptr) kel_fatal("unable to continue with assembly.");
  continue_after(end);
}

void read_named_statement() {
  statement_name name = read_statement_name();
  if (accept_char(':')) {
    current_line_label = &symbol_define_label(name.text());
    skip_blank();
    // A compiler's label stands alone on its line: its end is passed here, not as an empty
    // statement of its own. The listing still sees that statement start.
    if (at_statement_end() && settings.listing_options.empty()) continue_after(input_position);
    return;
  }
  if (const char* equals = find_assignment_operator()) {
    statement_assignment(name.text(), equals[1] == '=' ? assign_forward : assign_volatile);
    require_end_of_statement();
    continue_after(input_position);
    return;
  }

  if (name.may_have_capitals) name.may_have_capitals = lower_in_place(name);
  if (*name.start == '.') {
    read_directive(name);
  } else {
    read_instruction(name);
  }
}

// Other statements.

void skip_statement() { continue_after(statement_end_in_input_buffer(input_position)); }

// A label or an assignment is no directive, whatever its name.
bool at_conditional_directive() {
  if (*input_position != '.') return false;
  const util::ScopedValue<char*> cursor{input_position, input_position};
  return is_conditional_directive(read_statement_name().text()) && *input_position != ':' &&
         find_assignment_operator() == nullptr;
}

// False, with the cursor unmoved, when the digits are not a label.
bool read_numbered_label() {
  char* end = input_position;
  int64_t number = 0;
  for (; util::is_digit(*end); ++end) {
    number = number * 10 + (*end - '0');
    if (number <= INT32_MAX) continue;
    const char* quoted = ++input_position;
    skip_rest_of_statement();
    kel_error("local label too large near %s", input_since(quoted));
    continue_after(input_position);
    return true;
  }
  if (*end != ':') return false;
  input_position = end + 1;
  fb_label_bump(static_cast<uint32_t>(number));
  symbol_define_label(fb_label_make_name(static_cast<uint32_t>(number), 0));
  return true;
}

// A compiler puts the text that its user wrote between "#APP" and "#NO_APP". That text is scrubbed
// even in a file that is not, by making it an input of its own.
void read_region_to_scrub() {
  constexpr std::string_view terminator = "#NO_APP\n";
  bump_line_counters();
  string_buffer region;
  do {
    const std::string_view text = rest_of_buffer();
    const size_t length = text.find(terminator);
    region.append(text.substr(0, length));
    if (length != std::string_view::npos) {
      input_position += length + terminator.size();
      break;
    }
  } while (input_scrub_next_buffer());
  input_scrub_include_buffer(std::move(region), text_origin::insertion);
}

void read_comment() {
  constexpr std::string_view region_opener = "APP\n";
  ++input_position;
  if (rest_of_buffer().starts_with(region_opener)) {
    input_position += region_opener.size();
    read_region_to_scrub();
  } else {
    skip_rest_of_statement();
    continue_after(input_position);
  }
}

[[gnu::noinline]] void read_unnamed_statement() {
  const char first = *input_position;
  if (i386_char_sets.line_comment_chars.find(first) != std::string_view::npos) {
    read_comment();
  } else if (cond_ignore_input) {
    skip_statement();
  } else if (!util::is_digit(first) || !read_numbered_label()) {
    require_end_of_statement();
    continue_after(input_position);
  }
}

// What may stand before a statement's first character.
constexpr auto leading_space =
    util::make_byte_table<bool>([](int c) { return util::is_blank(c) || c == '\f'; });

void begin_statement() {
  const char previous = input_position[-1];
  if (previous == '\n') {
    bump_line_counters();
    current_line_label = nullptr;
  } else if (is_statement_end(previous)) {
    current_line_label = nullptr;
  }
  if (!settings.listing_options.empty()) list_statement();
}

// Reads the statement at `start` unless it begins with a name that is to be read: then false, with
// the cursor on the name.
bool read_unless_named(char* start) {
  input_position = start;
  if (!is_name_start(*start)) {
    while (leading_space[static_cast<uint8_t>(*start)]) ++start;
    input_position = start;
    if (!is_name_start(*start) && *start != '"') {
      if (is_statement_end(*start)) {
        continue_after(start);
      } else {
        read_unnamed_statement();
      }
      return true;
    }
  }
  if (!cond_ignore_input || at_conditional_directive()) return false;
  skip_statement();
  return true;
}

void read_statement() {
  begin_statement();
  // Scrubbed text has one blank at most; other text may have more.
  char* start = input_position + (*input_position == ' ' ? 1 : 0);
  // Most statements are directives, and most of those repeat an earlier one. The dot begins a name
  // in every mode.
  if (*start == '.' && !cond_ignore_input) {
    if (read_repeated_directive(start)) return;
    input_position = start;
  } else if (read_unless_named(start)) {
    return;
  }
  read_named_statement();
}

}  // namespace

void read_source_file(const char* name) {
  input_scrub_new_file(name);
  listing_note_input_file(name);
  listing_newline();
  depend_register_file(name);
  if (settings.debug_info_kind == debug_format::stabs) stab_start_file();

  reader.end_directive_seen = false;
  while (!reader.end_directive_seen && input_scrub_next_buffer()) {
    reader.last_listed_line_end = nullptr;
    while (input_position < input_limit) read_statement();
  }

  symbol_set_here(dot_symbol);
  bundle_end_of_file_check();
  input_scrub_close();
}

}  // namespace kel
