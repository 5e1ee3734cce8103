// A shortcut (a cache, a fast path, a vector scan, an index) is a second road to a result that the
// plain road gives already. Each asks here, by its own name, whether it may be taken, so that the
// plain road stays runnable and a test can compare the two roads on any input, byte for byte.
//
// Every shortcut has a name below, and the switch answers only to a name: a shortcut that does not
// ask cannot be written. Each question is counted, where the shortcut would be taken, so that a
// test can see that every shortcut was taken on the one road and refused on the other; a run
// whose environment has `KEL_SHORTCUT_COUNTS` writes the counts to the file that it names.
//
// Only tests turn the shortcuts off: a run does when its environment has `KEL_PLAIN_ROAD`, and a
// test of the modules may set the road itself. An ordinary run pays a test of a byte and a count
// at each entry.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kel {

enum class shortcut : uint8_t {
  scrubber_simple_lines,               // copies whole lines that need no scrubbing
  scrubber_string_run,                 // copies the inside of a string a vector at a time
  statement_end_scan,                  // finds the end of a statement a vector at a time
  statement_end_scan_in_input_buffer,  // the same in a buffer that the input handed out
  directive_short_names,               // finds a short directive name in an index of its own
  directive_capitals,                  // looks for capitals in a directive name as two vectors
  directive_repeated,                  // knows a statement that begins as an earlier directive's
  decimal_data,                        // stores short decimal data without making expressions
  lone_decimal_value,                  // reads an expression that is one decimal number
  lone_decimal_expression,             // the same, made the expression that the parser would make
  expression_lone_decimal,             // the parser's own, before it reads by the rules
  plain_name_difference,               // reads the difference of two plain names
  loc_number,                          // reads a number of ".loc" in one short loop
  plain_loc,                           // reads a whole ".loc" of numbers alone
  att_plain_number,                    // reads a displacement that is a plain number
  att_one_digit_scale,                 // reads a scale factor of one digit
  intel_plain_operand,                 // reads a number or a name with an offset
  mnemonic_recall,                     // remembers the last mnemonic of each hash slot
  template_recall,                     // remembers the template that an outline of operands chose
  statement_replay,                    // replays the bytes of an instruction statement seen before
  listing_line_feed_count,             // counts the lines of a listed file a vector at a time
  listing_line_end,                    // finds the end of a listed line a vector at a time
  relaxation_frag_index,               // relaxes through an index of the frags that may grow
  relaxation_settled_section,          // skips a section that nothing moved since it settled
  expanded_place_sums,                 // looks up the bytes inserted in front of an offset in sums
  count
};

inline constexpr size_t shortcut_count = static_cast<size_t>(shortcut::count);

// For the counts and the messages of tests, in the order of the enumeration.
struct shortcut_name {
  shortcut which;
  std::string_view name;
};

inline constexpr std::array<shortcut_name, shortcut_count> shortcut_names = {{
    {shortcut::scrubber_simple_lines, "scrubber_simple_lines"},
    {shortcut::scrubber_string_run, "scrubber_string_run"},
    {shortcut::statement_end_scan, "statement_end_scan"},
    {shortcut::statement_end_scan_in_input_buffer, "statement_end_scan_in_input_buffer"},
    {shortcut::directive_short_names, "directive_short_names"},
    {shortcut::directive_capitals, "directive_capitals"},
    {shortcut::directive_repeated, "directive_repeated"},
    {shortcut::decimal_data, "decimal_data"},
    {shortcut::lone_decimal_value, "lone_decimal_value"},
    {shortcut::lone_decimal_expression, "lone_decimal_expression"},
    {shortcut::expression_lone_decimal, "expression_lone_decimal"},
    {shortcut::plain_name_difference, "plain_name_difference"},
    {shortcut::loc_number, "loc_number"},
    {shortcut::plain_loc, "plain_loc"},
    {shortcut::att_plain_number, "att_plain_number"},
    {shortcut::att_one_digit_scale, "att_one_digit_scale"},
    {shortcut::intel_plain_operand, "intel_plain_operand"},
    {shortcut::mnemonic_recall, "mnemonic_recall"},
    {shortcut::template_recall, "template_recall"},
    {shortcut::statement_replay, "statement_replay"},
    {shortcut::listing_line_feed_count, "listing_line_feed_count"},
    {shortcut::listing_line_end, "listing_line_end"},
    {shortcut::relaxation_frag_index, "relaxation_frag_index"},
    {shortcut::relaxation_settled_section, "relaxation_settled_section"},
    {shortcut::expanded_place_sums, "expanded_place_sums"},
}};

constexpr bool names_follow_the_enumeration() {
  for (size_t i = 0; i < shortcut_count; ++i) {
    if (static_cast<size_t>(shortcut_names[i].which) != i) return false;
  }
  return true;
}
static_assert(names_follow_the_enumeration());

struct shortcut_switch {
  bool plain_road = false;  // set before the first statement is read, and left alone after
  std::array<uint64_t, shortcut_count> asked{};
};

inline constinit shortcut_switch shortcuts;

// Whether the shortcut is to be refused for the plain road. It is asked where the shortcut would
// otherwise be taken.
[[gnu::always_inline]] inline bool plain_road(shortcut which) {
  ++shortcuts.asked[static_cast<size_t>(which)];
  return shortcuts.plain_road;
}

// The names of the variables of the environment that turn every shortcut off, and that ask for
// the counts.
inline constexpr const char* plain_road_variable = "KEL_PLAIN_ROAD";
inline constexpr const char* shortcut_counts_variable = "KEL_SHORTCUT_COUNTS";

// Chooses the road by the environment, and writes the counts at exit if it asks for them: a line
// for each shortcut, its name, the road ("plain" or "shortcut") and how often it was asked.
void choose_road_from_environment();

}  // namespace kel
