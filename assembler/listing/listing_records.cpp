// Makes the records and handles the directives that shape the listing. A directive is only noted in
// its own statement's record, and takes effect when the printer comes to that.

#include "assembler/listing/listing_records.h"

#include <unordered_map>

#include "assembler/directives/operands.h"
#include "assembler/directives/statement_end.h"
#include "assembler/fragments/frag.h"
#include "assembler/input/input_stack.h"
#include "assembler/listing_hooks.h"
#include "assembler/settings.h"
#include "utility-library/linked_range.h"

namespace kel {

namespace {

constexpr kel_value tallest_paper = 1000;

listing_records records;

// The last record to begin in each chain of frags, and the last known to have put anything into
// it. Records begin in one chain for long stretches, so those of the newest are kept at hand.
struct chain_records {
  listing_line* last = nullptr;
  listing_line* last_with_bytes = nullptr;
};

struct {
  std::unordered_map<const frag_chain*, chain_records> by_chain;
  const frag_chain* chain = nullptr;
  chain_records* records = nullptr;
} last_records;

chain_records& records_in(const frag_chain* chain) {
  if (chain != last_records.chain) {
    last_records.records = &last_records.by_chain[chain];
    last_records.chain = chain;
  }
  return *last_records.records;
}

bool may_add_record() {
  return !settings.listing_options.empty() && current_section != absolute_section;
}

// Beside high-level source, lines go by the names and numbers that line markers give them.
source_position listed_position() {
  return settings.listing_options.has(listing_high_level_source) ? kel_where()
                                                                 : input_scrub_physical_where();
}

// Statement after statement comes from the same file, whose name is the same text each time.
listed_file& file_of(source_position where) {
  static const char* last_name = nullptr;
  static listed_file* last_file = nullptr;
  if (where.file == nullptr) {
    return current_listing_line != nullptr ? current_listing_line->source() : listing_file_info("");
  }
  if (where.file != last_name) {
    last_file = &listing_file_info(where.file);
    last_name = where.file;
  }
  return *last_file;
}

// Whether the record begins where its chain, the current one, ends now: it has put nothing there.
bool begins_at_end(const listing_line& record) {
  return record.start.fragment == current_frag &&
         record.start.unexpanded_offset() == frag_current_offset();
}

// The symbol table of a listing finds a label's line through the frag that holds it, so then each
// record starts a frag of its own; else it notes where in the current frag its bytes begin.
listing_line& add_record(listed_file& file, uint32_t line) {
  listing_line& record = records.lines.emplace_back();
  if (current_listing_line != nullptr) current_listing_line->next = &record;
  current_listing_line = &record;

  chain_records& in_chain = records_in(current_chain);
  if (in_chain.last != nullptr && !begins_at_end(*in_chain.last)) {
    in_chain.last_with_bytes = in_chain.last;
  }
  if (settings.listing_options.has(listing_symbols)) {
    frag_close_as_fill(*current_frag);
    frag_new();
  }
  record.start = {current_frag, frag_current_offset()};
  if (in_chain.last != nullptr) in_chain.last->next_in_chain = &record;
  in_chain.last = &record;
  record.file = file.number;
  record.line = line;
  return record;
}

// The text from the cursor to the end of its line, where a string may span lines.
std::string rest_of_line() {
  std::string text;
  bool in_string = false;
  bool escaped = false;
  for (const char* c = input_position; *c != '\0' && (*c != '\n' || in_string); ++c) {
    if (*c == '"' && !escaped) in_string = !in_string;
    escaped = *c == '\\' && !escaped;
    if (!util::in_class(*c, util::char_control)) text += *c;
  }
  return text;
}

void listing_message(std::string_view prefix, std::string_view text) {
  if (current_listing_line == nullptr) return;
  current_listing_line->extras_to_fill().messages.emplace_back(prefix).append(text);
}

listing_directive directive_for(int request, listing_directive so_far) {
  using enum listing_directive;
  switch (request) {
    case listing_off: return so_far == list ? none : no_list;
    case listing_on: return so_far == no_list || so_far == no_list_next ? none : list;
    case listing_off_after_this_line: return no_list_next;
    default: kel_internal_error();
  }
}

}  // namespace

const listing_records& recorded_listing() { return records; }

void listing_newline() {
  if (!may_add_record()) return;
  const source_position where = listed_position();
  listed_file& file = file_of(where);
  const listing_line* last = current_listing_line;
  if (last != nullptr && last->line == where.line && last->file == file.number) return;

  listing_line& record = add_record(file, where.line);
  if (!file.can_be_read_again && where.line != 0)
    record.extras_to_fill().line_contents = rest_of_line();
}

void listing_newline(std::string_view text) {
  if (!may_add_record()) return;
  const source_position where = listed_position();
  add_record(file_of(where), where.line).extras_to_fill().line_contents = text;
}

// The frags that the current record made go to the record before it, and so do its bytes in the
// frag that it began in if the record before it began in the same chain: it lists none.
void listing_prev_line() {
  if (records.lines.size() < 2) return;
  listing_line& previous = records.lines.before_back();
  listing_line& current = *previous.next;
  frag* const made = current.start.fragment->listing == &current ? current.start.fragment
                                                                 : current.start.fragment->next;
  for (frag& fragment : util::linked(made)) fragment.listing = &previous;
  if (previous.next_in_chain != &current) return;
  previous.next_in_chain = nullptr;
  records_in(current_chain).last = &previous;
  current.start.fragment = nullptr;
}

// A directive such as ".data" is listed in the chain that it leaves, where it puts nothing, and so
// are blank lines and labels at the end. The padding behind would be listed with the last of them,
// so they leave the chain, and the last record with bytes lists the frags that they made there.
// Those frags stay theirs, for the lines of the labels in them.
void listing_end_chain() {
  if (settings.listing_options.empty()) return;
  chain_records& in_chain = records_in(current_chain);
  listing_line* const keeper = in_chain.last_with_bytes;
  if (in_chain.last == nullptr || keeper == nullptr || keeper == in_chain.last ||
      !begins_at_end(*in_chain.last)) {
    return;
  }
  for (listing_line* record = std::exchange(keeper->next_in_chain, nullptr); record != nullptr;
       record = std::exchange(record->next_in_chain, nullptr)) {
    record->start.fragment = nullptr;
  }
  in_chain.last = keeper;
}

void listing_note_input_file(std::string_view name) { records.input_file_name = name; }

void listing_warning(std::string_view text) { listing_message("Warning: ", text); }
void listing_error(std::string_view text) { listing_message("Error: ", text); }

void listing_high_level_line(uint32_t line) {
  if (current_listing_line != nullptr) current_listing_line->hll_line = line;
}

void listing_high_level_file(std::string_view name) {
  if (current_listing_line != nullptr)
    current_listing_line->hll_file = listing_file_info(name).number;
}

void listing_list(int request) {
  if (current_listing_line == nullptr) return;
  current_listing_line->directive = directive_for(request, current_listing_line->directive);
}

void s_eject(int) {
  if (current_listing_line != nullptr) current_listing_line->directive = listing_directive::eject;
}

void s_nopage(int) { records.paper_height = 0; }

// .psize HEIGHT[, WIDTH] and .llen WIDTH
void s_psize(int operands) {
  if (operands == psize_height_and_width) {
    const kel_value height = parse_absolute_value();
    if (height > tallest_paper) kel_warn("strange paper height, set to no form");
    records.paper_height = height > tallest_paper ? 0 : as_signed(height);
  }
  if (operands == psize_width_only || accept_char(',')) {
    records.paper_width = as_signed(parse_absolute_value());
  }
  require_end_of_statement();
}

void s_title(int which) {
  skip_blank();
  const bool quoted = accept_char('"');
  const char* const start = input_position;
  if (quoted) {
    input_position += std::strcspn(input_position, "\"\n");
  } else {
    skip_rest_of_statement();
  }
  const std::string_view text = input_since(start);
  if (quoted && !accept_char('"')) {
    if (*input_position == '\n') kel_error("new line in title");
    return;
  }

  if (current_listing_line != nullptr) {
    current_listing_line->directive =
        which == title_sub ? listing_directive::subtitle : listing_directive::title;
    current_listing_line->extras_to_fill().directive_arg = text;
  }
  require_end_of_statement();
}

}  // namespace kel
