// The records and the source files are walked side by side. Each record lists the lines of its file
// up to its own, so comments and other lines without a statement appear too.

#include "assembler/listing/listing_body.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "assembler/fragments/frag.h"
#include "assembler/listing/listing_pages.h"
#include "assembler/settings.h"
#include "utility-library/characters.h"
#include "utility-library/linked_range.h"

namespace kel {

namespace {

constexpr size_t word_bytes = 4;
constexpr size_t word_columns = 2 * word_bytes + 1;

size_t not_negative(int setting) { return static_cast<size_t>(std::max(setting, 0)); }

// The bytes of a record. Without any, a line shows no address either.
struct statement_data {
  kel_value address = 0;
  util::Bytes bytes;
};

bool repeats_pattern(const frag& fragment) {
  return fragment.kind == frag_kind::fill && fragment.variable_size != 0 && fragment.offset != 0;
}

// Besides its own frags, a record lists those put behind them, and those of records that left its
// chain without a byte, which list none themselves.
bool lists_frag_of(const listing_line& record, const frag& fragment) {
  return fragment.listing == &record || fragment.is_inserted ||
         (fragment.listing != nullptr && fragment.listing->start.fragment == nullptr);
}

util::Bytes bytes_between(const frag& fragment, kel_value start, kel_value end) {
  const util::Bytes bytes = fragment.fixed_bytes();
  start = std::min<kel_value>(start, bytes.size());
  return bytes.subspan(start, std::min<kel_value>(end, bytes.size()) - start);
}

// The first `limit` bytes of the record. Those of most records lie in one frag, and are taken from
// it; others are copied to `store`.
statement_data listing_frag_hex(const listing_line& record, uint64_t limit,
                                std::vector<uint8_t>& store) {
  if (record.start.fragment == nullptr) return {};
  const frag& first = *record.start.fragment;
  const kel_value start = std::min(record.start.in_frag(), first.fixed_size);
  const listing_line* const next = record.next_in_chain;
  const frag* const next_frag = next != nullptr ? next->start.fragment : nullptr;
  const auto in_one_frag = [&](kel_value end) -> statement_data {
    const util::Bytes bytes = bytes_between(first, start, end);
    return {first.address + start, bytes.first(std::min<uint64_t>(bytes.size(), limit))};
  };
  if (next_frag == &first) return in_one_frag(next->start.in_frag());
  const frag* const behind = first.next;
  const bool is_last_frag = behind == nullptr || !lists_frag_of(record, *behind);
  if (is_last_frag && !repeats_pattern(first)) return in_one_frag(first.fixed_size);

  statement_data data;
  store.clear();
  const auto append = [&](util::Bytes bytes) {
    bytes = bytes.first(std::min<uint64_t>(bytes.size(), limit - store.size()));
    store.insert(store.end(), bytes.begin(), bytes.end());
  };
  for (const frag& fragment : util::linked(record.start.fragment)) {
    const bool is_first = &fragment == &first;
    if (!is_first && !lists_frag_of(record, fragment)) break;
    const kel_value from = is_first ? start : 0;
    const bool next_begins_here = &fragment == next_frag;
    if (store.empty()) data.address = fragment.address + from;
    append(bytes_between(fragment, from,
                         next_begins_here ? next->start.in_frag() : fragment.fixed_size));
    if (next_begins_here) break;
    if (!repeats_pattern(fragment)) continue;
    for (kel_signed i = 0; i < as_signed(fragment.offset) && store.size() < limit; ++i) {
      append(fragment.pattern());
    }
  }
  data.bytes = store;
  return data;
}

// The columns of a line are written through a pointer into room made beforehand, since a listing
// has as many lines as the source.

constexpr size_t line_number_room = 12;
constexpr size_t address_room = 10;  // with the blanks around it
constexpr std::string_view no_address = "     ";
constexpr std::string_view unknown_address = " ???? ";
constexpr std::string_view continued_address = "      ";

char* put(char* out, std::string_view text) { return std::copy(text.begin(), text.end(), out); }

// What "% 4d" prints: at least four columns, and a blank where a sign would be. Lines are numbered
// one after the other, so the text of the last number is kept and counted up. It ends in the middle
// of a wider array, so that it is put with a copy of fixed size, which the room of a line allows.
class LineNumberText {
 public:
  char* put(char* out, uint32_t number) {
    if (number != number_) set(number);
    std::memcpy(out, text_end() - size_, line_number_room);
    return out + size_;
  }

 private:
  static constexpr size_t columns = 4;

  char* text_end() { return text_.data() + line_number_room; }

  void set(uint32_t number) {
    const bool follows = number == number_ + 1 && number_ != 0 && as_signed(number) > 0;
    number_ = number;
    char* digit = text_end();
    if (follows) {
      while (*--digit == '9') *digit = '0';
      if (*digit != ' ') {
        ++*digit;
        return;
      }
    }
    const auto value = static_cast<int32_t>(number);
    uint32_t rest = value < 0 ? 0 - number : number;
    digit = text_end();
    do {
      *--digit = static_cast<char>('0' + rest % 10);
      rest /= 10;
    } while (rest != 0);
    *--digit = value < 0 ? '-' : ' ';
    size_ = std::max<size_t>(columns, static_cast<size_t>(text_end() - digit));
    std::fill(text_end() - size_, digit, ' ');
  }

  uint32_t number_ = 0;
  size_t size_ = columns;
  std::array<char, 2 * line_number_room> text_ = {' ', ' ', ' ', ' ', ' ', ' ',
                                                  ' ', ' ', ' ', ' ', ' ', '0'};
};

constexpr std::string_view hex_digits = "0123456789abcdef";
constexpr std::string_view upper_hex_digits = "0123456789ABCDEF";

// The two digits of each byte, in either case.
constexpr auto digits_of_bytes(std::string_view digits) {
  std::array<std::array<char, 2>, 256> pairs{};
  for (size_t byte = 0; byte < pairs.size(); ++byte) {
    pairs[byte] = {digits[byte / digits.size()], digits[byte % digits.size()]};
  }
  return pairs;
}
constexpr auto byte_digits = digits_of_bytes(upper_hex_digits);
constexpr auto address_byte_digits = digits_of_bytes(hex_digits);

// What "%04x" prints. The digits are put two at a time, from the last.
char* put_address(char* out, kel_value address) {
  constexpr size_t columns = 4;
  constexpr int digit_bits = 4;
  constexpr int byte_bits = 8;
  const size_t digits =
      std::max<size_t>(columns, (std::bit_width(address) + digit_bits - 1) / digit_bits);
  char* const end = out + digits;
  char* digit = end;
  for (; digit - out >= 2; address >>= byte_bits) {
    digit -= 2;
    std::memcpy(digit, address_byte_digits[address & UINT8_MAX].data(), 2);
  }
  if (digit != out) *--digit = hex_digits[address % hex_digits.size()];
  return end;
}

[[gnu::always_inline]] inline char* put_byte(char* out, uint8_t byte) {
  std::memcpy(out, byte_digits[byte].data(), byte_digits[byte].size());
  return out + byte_digits[byte].size();
}

// Puts at most `words` words from the front of `bytes`, and takes them off. A blank follows each
// whole one.
[[gnu::always_inline]] inline char* put_words(char* out, util::Bytes& bytes, size_t words) {
  const size_t count = std::min(bytes.size(), words * word_bytes);
  const uint8_t* in = bytes.data();
  const uint8_t* const whole_words_end = in + count / word_bytes * word_bytes;
  for (; in != whole_words_end; in += word_bytes) {
    static_assert(word_bytes == 4);
    out = put_byte(put_byte(put_byte(put_byte(out, in[0]), in[1]), in[2]), in[3]);
    *out++ = ' ';
  }
  for (const uint8_t* const end = bytes.data() + count; in != end; ++in) out = put_byte(out, *in);
  bytes = bytes.subspan(count);
  return out;
}

bool listing_is_debug_directive(std::string_view text) {
  constexpr std::string_view beginnings[] = {".def",  ".val",  ".scl", ".line", ".endef", ".ln",
                                             ".type", ".size", ".dim", ".tag",  ".stabs", ".stabn"};
  while (!text.empty() && util::is_space(text.front())) text.remove_prefix(1);
  return std::any_of(std::begin(beginnings), std::end(beginnings),
                     [&](std::string_view beginning) { return text.starts_with(beginning); });
}

bool has_line_before(const listed_file& file, uint64_t line) {
  return file.line_number + uint64_t{1} < line && !file.at_end;
}

bool has_lines_up_to(const listed_file& file, uint32_t line) {
  return has_line_before(file, line + uint64_t{1});
}

class BodyPrinter {
 public:
  explicit BodyPrinter(ListingPages& pages) : pages_(pages) {}

  // ".list" and ".nolist" nest. A directive that turns the listing on is listed itself, and so is a
  // conditional that turns it off.
  void print_record(const listing_line& record) {
    if (record.directive != listing_directive::none) pages_.take_title(record);
    const bool is_conditional = record.directive == listing_directive::no_list_next;
    const bool turns_on =
        record.directive == listing_directive::list || (is_conditional && show_ == 0);
    if (record.directive == listing_directive::no_list) --show_;
    if (show_ <= 0) skip_lines(source_of(record), record.line + uint64_t{turns_on ? 0U : 1U});
    if (turns_on) ++show_;
    if (show_ > 0) print_shown(record);
    if (is_conditional && show_ == 1) --show_;
  }

 private:
  static void skip_lines(listed_file& file, uint64_t first_kept) {
    while (has_line_before(file, first_kept)) listing_read_source_line(file, 0);
  }

  // Record after record lists the same file.
  listed_file& source_of(const listing_line& record) {
    if (record.file != source_number_ || source_ == nullptr) {
      source_ = &record.source();
      source_number_ = record.file;
    }
    return *source_;
  }

  void print_shown(const listing_line& record) {
    if (listed_file* high_level = record.high_level_source()) hll_file_ = high_level;
    if (hll_file_ != nullptr && record.hll_line != 0 &&
        settings.listing_options.has(listing_high_level_source)) {
      print_high_level_source(record, *hll_file_);
    }
    print_statement(record, source_of(record));
    if (record.directive == listing_directive::eject) pages_.request_page();
  }

  // Lines that come up for the first time are all shown; of those passed, only the one asked for.
  void print_high_level_source(const listing_line& record, listed_file& file) {
    const auto print = [&](uint32_t line, std::string_view text) {
      pages_.listing_printf(&record, "%4u:%-13s **** %s\n", line, file.file_name, text);
    };
    if (record.hll_line < file.line_number) {
      print(record.hll_line, listing_reread_source_line(file, record.hll_line, source_width_));
    }
    while (has_lines_up_to(file, record.hll_line)) {
      const uint32_t line = file.line_number + 1;
      print(line, listing_read_source_line(file, source_width_));
    }
  }

  void print_statement(const listing_line& record, listed_file& file) {
    if (const std::optional<std::string>& contents = record.line_contents()) {
      const uint32_t number = file.line_number != 0 ? file.line_number : record.line;
      return listing_print_line(record, number, *contents, data_of(record));
    }
    while (has_lines_up_to(file, record.line)) {
      const std::string_view text = listing_read_source_line(file, source_width_);
      listing_print_line(record, file.line_number, text,
                         file.line_number < record.line ? statement_data{} : data_of(record));
    }
  }

  // One byte more than can be shown is taken, so that even without room for any the address is
  // known. Most records end where the next one begins, in the same frag; those are looked at first.
  statement_data data_of(const listing_line& record) {
    const uint64_t limit = data_limit_;
    const listing_line* const next = record.next_in_chain;
    if (const frag* const first = record.start.fragment;
        first != nullptr && next != nullptr && next->start.fragment == first) {
      const kel_value start = std::min(record.start.in_frag(), first->fixed_size);
      const util::Bytes bytes = bytes_between(*first, start, next->start.in_frag());
      return {first->address + start, bytes.first(std::min<uint64_t>(bytes.size(), limit))};
    }
    return listing_frag_hex(record, limit, bytes_);
  }

  void listing_print_line(const listing_line& record, uint32_t number, std::string_view text,
                          const statement_data& data) {
    if (omits_debugging_ && listing_is_debug_directive(text)) {
      return;
    }
    pages_.listing_page_header(&record);
    util::Bytes rest = data.bytes;
    char* out = pages_.room(line_number_room + address_room + first_words_ * word_columns +
                            text.size() + 2);
    out = line_number_.put(out, number);
    if (rest.empty()) {
      out = put(out, no_address);
    } else if (kel_error_count() != 0) {
      out = put(out, unknown_address);
    } else {
      *out++ = ' ';
      out = put_address(out, data.address);
      *out++ = ' ';
    }
    char* const words_end = out + first_words_ * word_columns;
    std::fill(put_words(out, rest, first_words_), words_end, ' ');
    out = words_end;
    *out++ = '\t';
    out = put(out, text);
    *out++ = '\n';
    pages_.end_line(data.bytes.empty() ? nullptr : &record, out);
    if (data.bytes.empty()) return;

    for (const std::string& message : record.messages()) {
      pages_.listing_printf(&record, "****  %s\n", message);
    }
    print_continuation_lines(record, number, rest);
  }

  void print_continuation_lines(const listing_line& record, uint32_t number, util::Bytes rest) {
    if (continued_words_ == 0) return;
    for (size_t i = 0; i < continuation_lines_ && !rest.empty(); ++i) {
      char* out =
          pages_.room(line_number_room + address_room + continued_words_ * word_columns + 1);
      out = put(line_number_.put(out, number), continued_address);
      out = put_words(out, rest, continued_words_);
      *out++ = '\n';
      pages_.end_line(&record, out);
    }
  }

  const bool omits_debugging_ = settings.listing_options.has(listing_no_debugging);
  const size_t first_words_ = not_negative(settings.listing_data_width);
  const size_t continued_words_ = not_negative(settings.listing_data_width_continued);
  const size_t continuation_lines_ = not_negative(settings.listing_continuation_lines);
  const uint64_t data_limit_ =
      (first_words_ + uint64_t{continued_words_} * continuation_lines_) * word_bytes + 1;
  const size_t source_width_ =
      not_negative(std::min(settings.listing_source_width, recorded_listing().paper_width));

  ListingPages& pages_;
  std::vector<uint8_t> bytes_;  // the bytes shown on it and its continuations
  LineNumberText line_number_;
  int64_t show_ = 1;
  listed_file* hll_file_ = nullptr;
  listed_file* source_ = nullptr;
  uint32_t source_number_ = 0;
};

}  // namespace

void print_listing_body(ListingPages& pages) {
  const listing_line_store& records = recorded_listing().lines;
  if (records.empty()) return;
  pages.request_page();

  // The first record was made before any line was read.
  BodyPrinter printer{pages};
  for (const listing_line& record : util::linked(records.front().next))
    printer.print_record(record);
}

}  // namespace kel
