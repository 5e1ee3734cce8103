// Changes to single bytes seldom leave a source that gets past the parser, so most changes here are
// to whole statements and words. They come from the input itself, which ties its symbols together
// in new ways, or from a stock of statements that earlier inputs had.

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include "fuzz/assembler/harness.h"
#include "utility-library/characters.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace fuzz {
namespace {

constexpr std::string_view edge_values[] = {
    "0",   "1",   "-1",    "2",          "31",         "32",         "127",
    "128", "255", "65536", "0x7fffffff", "0x80000000", "0xffffffff", "0x100000000",
    ".",   "a",   "b",     "(a-b)",      "(b-a)",      "(.-a)",      "-a",
    "1f",  "1b",  "0f1.5", "%eax",       ".text",      "a@secrel32", "\"\"",
};

constexpr std::string_view symbol_statements[] = {
    "a:\n",        "b:\n",       "1:\n",      "a = b\n",    "b = a\n",      "a == b + 1\n",
    "b = . - a\n", "a = %eax\n", ".weak a\n", ".globl b\n", ".comm a, 4\n", ".long a\n",
    "jmp b\n",     ".data\n",    ".bss\n",    ".text 1\n",  ".struct 0\n",
};

std::array<std::string, 4096> stock;

struct extent {
  size_t start;
  size_t length;
};

class Mutator {
 public:
  Mutator(std::string_view input, unsigned seed) : text_(input), random_(seed) {
    if (text_.find('\n') == std::string::npos) text_ += '\n';
    if (const std::string line = copy(any_line(text_)); line.size() > 1) pick(stock) = line;
  }

  // False when it is the turn of the fuzzer's own changes.
  bool change() {
    const std::string& other = pick(stock);
    const extent line = any_line(text_);
    const extent word = any_word(text_);
    switch (below(change_kinds)) {
      case 0: toggle(pick(lettered_options).letter); break;
      case 1:
      case 2: text_.insert(line.start, other); break;
      case 3: text_.insert(line.start, copy(any_line(text_))); break;
      case 4: text_.insert(line.start, pick(symbol_statements)); break;
      case 5: text_.erase(line.start, line.length); break;
      case 6: replace(word, copy(any_word(text_))); break;
      case 7: replace(word, pick(edge_values)); break;
      case 8: {
        const extent foreign = any_word(other);
        replace(word, other.substr(foreign.start, foreign.length));
        break;
      }
      default: return false;
    }
    return true;
  }

  const std::string& text() const { return text_; }

 private:
  static constexpr size_t change_kinds = 14;

  size_t below(size_t limit) { return random_() % limit; }
  template <typename Table>
  auto pick(Table& table) -> decltype(table[0]) {
    return table[below(std::size(table))];
  }
  std::string copy(extent part) const { return text_.substr(part.start, part.length); }
  void replace(extent part, std::string_view by) { text_.replace(part.start, part.length, by); }

  // The run of such characters around some place behind the first line, if there is more than one.
  extent any_run(std::string_view text, bool (*belongs)(char)) {
    size_t first = text.find('\n') + 1;
    if (first == text.size() && text.data() != text_.data()) first = 0;
    size_t start = first + below(text.size() - first + 1);
    size_t end = start;
    while (start > first && belongs(text[start - 1])) --start;
    while (end < text.size() && belongs(text[end])) ++end;
    return {start, end - start};
  }

  extent any_word(std::string_view text) {
    return any_run(text, [](char c) {
      return util::is_letter_or_digit(c) || c == '_' || c == '.' || c == '%';
    });
  }

  // With its newline.
  extent any_line(std::string_view text) {
    const extent line = any_run(text, [](char c) { return c != '\n'; });
    return {line.start, line.length + 1};
  }

  void toggle(char letter) {
    const size_t place = text_.find(letter);
    if (place < text_.find('\n')) {
      text_.erase(place, 1);
    } else {
      text_.insert(0, 1, letter);
    }
  }

  std::string text_;
  std::minstd_rand random_;
};

}  // namespace
}  // namespace fuzz

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned seed) {
  fuzz::Mutator mutator{{reinterpret_cast<const char*>(data), size}, seed};
  if (!mutator.change() || mutator.text().size() > max_size) {
    return LLVMFuzzerMutate(data, size, max_size);
  }
  return std::copy(mutator.text().begin(), mutator.text().end(), data) - data;
}
