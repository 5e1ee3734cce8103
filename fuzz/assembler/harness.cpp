// The sanitizers find crashes, and the fuzzer's time limit finds hangs. What is left to judge here
// is the way in which a run ends.

#include "fuzz/assembler/harness.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "assembler/shortcuts.h"
#include "fuzz/assembler/sandbox.h"
#include "utility-library/characters.h"

namespace fuzz {
namespace {

constexpr std::string_view output_name = "output.o";
constexpr std::string_view extra_source = "extra: nop\n.macro extra_macro a\n.long \\a\n.endm\n";

// A run may spend what every run spends, whatever its source, and beyond that so much and so much
// more for each byte of its source. Only a source that asks for work out of all proportion to its
// length can use that up.
constexpr size_t base_ration = 512 << 10;
constexpr size_t ration_for_each_byte = 512;

// A source that makes what any source may make once: the tables and caches of the first
// instruction, in either syntax, directive, label, macro, included file and line of debugging
// information. In either syntax, the statement of the other is only an error.
constexpr std::string_view calibration_source =
    ".file 1 \"a.c\"\n"
    "a: .cfi_startproc\n"
    ".loc 1 1\n"
    "nop\n"
    "movl $1, 4(%esp)\n"
    "mov dword ptr [esp + 4], 1\n"
    "jne a\n"
    ".byte 1\n"
    ".long a\n"
    ".macro m x\n.long \\x\n.endm\n"
    "m 1\n"
    ".include \"extra.s\"\n"
    ".data\n"
    ".ascii \"b\"\n"
    ".text\n"
    ".cfi_endproc\n";

// The assembler and its library say these of themselves, never of the source.
constexpr std::string_view confessions[] = {
    "Internal error in", "Internal error at", "internal error, abort", "internal error: fixup",
    "assertion fail",    "Case value",        "output.o: bad value",   "output.o: invalid"};

// Parts of the directives, and of the assignments to the location counter, by which a short source
// can ask for any amount of work. Such a source may use up its ration, but must end in good order.
constexpr std::string_view multipliers[] = {
    "align", "bundle", "comm", "dcb", "ds",   "fill",  "file", "incl",  "irep", "irp", "macro",
    ".nop",  "org",    "rep",  "rmb", "skip", "space", "zero", "block", ".=",   ". =", " .,"};

bool contains_any(std::string_view text, std::span<const std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view word) {
    return std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
             return util::to_lower(a) == util::to_lower(b);
           }) != text.end();
  });
}

// Null if there is nothing wrong.
const char* find_fault(std::string_view letters, std::string_view source,
                       const sandbox_result& result) {
  const bool failed = result.status != EXIT_SUCCESS;
  if (contains_any(result.messages, confessions) && !contains_any(source, confessions)) {
    return "an internal error";
  }
  if (result.ran_out && !contains_any(source, multipliers)) return "runaway memory or output";
  if (failed && result.messages.empty()) return "a failure without a message";
  if (!failed && !result.has_output) return "success without an object";
  const bool keeps_bad_output = letters.find('Z') != std::string_view::npos;
  if (failed && result.has_output && !keeps_bad_output) return "a failure that leaves an object";
  return nullptr;
}

std::vector<std::string> command_for(std::string_view letters,
                                     std::initializer_list<const char*> syntax_options) {
  std::vector<std::string> command{"kel", "input.s", "-o", sandbox_path(output_name)};
  command.insert(command.end(), syntax_options.begin(), syntax_options.end());
  for (const lettered_option& option : lettered_options) {
    if (std::count(letters.begin(), letters.end(), option.letter) != 0) {
      command.emplace_back(option.word);
    }
  }
  return command;
}

// What a run spends whatever its source: the tables and caches that the assembler makes once, at
// its start or where it first needs them, and what each option adds to those. It is measured on
// the calibration source, so that the ration needs no figure for them and follows them as they
// change.
class FixedSpending {
 public:
  explicit FixedSpending(std::initializer_list<const char*> syntax_options)
      : plain_(spent_on("", syntax_options)) {
    for (size_t i = 0; i < std::size(lettered_options); ++i) {
      const size_t with_option = spent_on({&lettered_options[i].letter, 1}, syntax_options);
      by_option_[i] = with_option - std::min(with_option, plain_);
    }
  }

  size_t with_options(std::string_view letters) const {
    size_t spent = plain_;
    for (size_t i = 0; i < std::size(lettered_options); ++i) {
      if (letters.find(lettered_options[i].letter) != std::string_view::npos) {
        spent += by_option_[i];
      }
    }
    return spent;
  }

 private:
  // The calibration source has errors, and an object is kept all the same, so that what is spent
  // on writing it is measured too.
  static size_t spent_on(std::string_view letters,
                         std::initializer_list<const char*> syntax_options) {
    write_sandbox_file("input.s", calibration_source);
    const std::string keeping_object = std::string{letters} + "Z";
    return run_in_sandbox(command_for(keeping_object, syntax_options), output_name, SIZE_MAX).spent;
  }

  size_t plain_;
  std::array<size_t, std::size(lettered_options)> by_option_{};
};

void show(const std::vector<std::string>& command, const sandbox_result& result, size_t ration) {
  for (const std::string& word : command) std::fprintf(stderr, "%s ", word.c_str());
  std::fprintf(stderr, "\n%sstatus %d, ", result.messages.c_str(), result.status);
  if (result.ran_out) {
    std::fprintf(stderr, "ration of %zu bytes used up\n", ration);
  } else {
    std::fprintf(stderr, "%zu bytes of a ration of %zu spent\n", result.spent, ration);
  }
}

// What one run left, by the name of the part, for the comparison of two runs.
struct run_part {
  const char* name;
  std::string_view text;
  bool is_text = true;
};

// An output is written to a temporary file of a name made at random, which a message may show.
std::string without_temporary_names(std::string messages) {
  constexpr std::string_view prefix = "/.kel";
  constexpr size_t random_part = 6;
  for (size_t at = messages.find(prefix); at != std::string::npos;
       at = messages.find(prefix, at + 1)) {
    const size_t start = at + prefix.size();
    messages.replace(start, std::min(random_part, messages.size() - start), random_part, '?');
  }
  return messages;
}

std::vector<run_part> parts_of(const sandbox_result& result, const std::string& status,
                               const std::string& messages) {
  return {{"status", status},
          {"messages", messages},
          {"listing", result.listing},
          {"object", result.has_output ? std::string_view{result.output} : "(none)", false}};
}

// Text of a part from `from` on, its bytes that are not printable in hex.
void show_text(const char* road, std::string_view text, size_t from) {
  constexpr size_t shown = 64;
  std::fprintf(stderr, "%s: ", road);
  for (const char c : text.substr(std::min(from, text.size()), shown)) {
    if (util::is_printable(c) || c == '\n') {
      std::fputc(c, stderr);
    } else {
      std::fprintf(stderr, "\\x%02x", static_cast<unsigned char>(c));
    }
  }
  std::fputc('\n', stderr);
}

// Shows where the two texts of a part begin to differ, from the start of that line, or for an
// object from a few bytes before.
void show_difference(const run_part& with_shortcuts, const run_part& plain) {
  const std::string_view first = with_shortcuts.text;
  const std::string_view second = plain.text;
  const auto at = static_cast<size_t>(
      std::mismatch(first.begin(), first.end(), second.begin(), second.end()).first -
      first.begin());
  std::fprintf(stderr, "The %s differs from byte %zu on, of %zu with shortcuts and %zu without.\n",
               with_shortcuts.name, at, first.size(), second.size());
  constexpr size_t bytes_before = 8;
  size_t from = at - std::min(at, bytes_before);
  if (with_shortcuts.is_text) from = at == 0 ? 0 : first.rfind('\n', at - 1) + 1;
  show_text("with shortcuts", first, from);
  show_text("plain road    ", second, from);
}

}  // namespace

void assemble_input(std::string_view input, std::initializer_list<const char*> syntax_options) {
  const std::string_view letters = input.substr(0, input.find('\n'));
  const std::string_view source = input.substr(std::min(input.size(), letters.size() + 1));
  static const FixedSpending fixed_spending =
      (write_sandbox_file("extra.s", extra_source), FixedSpending{syntax_options});
  write_sandbox_file("input.s", source);

  const std::vector<std::string> command = command_for(letters, syntax_options);
  const size_t ration =
      fixed_spending.with_options(letters) + base_ration + ration_for_each_byte * source.size();
  const sandbox_result result = run_in_sandbox(command, output_name, ration);
  const char* fault = find_fault(letters, source, result);
  if (fault != nullptr || std::getenv("KEL_FUZZ_VERBOSE") != nullptr) show(command, result, ration);
  if (fault == nullptr) return;
  std::fprintf(stderr, "FINDING: %s\n", fault);
  std::abort();
}

void compare_roads(std::string_view input, std::initializer_list<const char*> options) {
  const std::string_view letters = input.substr(0, input.find('\n'));
  const std::string_view source = input.substr(std::min(input.size(), letters.size() + 1));
  // The files of /proc tell of the process that reads them, and its memory map changes with the
  // caches: a source that reads them has nothing to compare.
  if (source.find("proc/") != std::string_view::npos) return;
  // Each set of options spends what it does whatever the source, measured on its first input.
  static std::map<std::string, FixedSpending> fixed_spending;
  std::string option_words;
  for (const char* word : options) option_words.append(word).push_back(' ');
  [[maybe_unused]] static const bool has_extra =
      (write_sandbox_file("extra.s", extra_source), true);
  const FixedSpending& spending = fixed_spending.try_emplace(option_words, options).first->second;
  write_sandbox_file("input.s", source);

  const std::vector<std::string> command = command_for(letters, options);
  const size_t ration =
      spending.with_options(letters) + base_ration + ration_for_each_byte * source.size();
  const sandbox_result with_shortcuts = run_in_sandbox(command, output_name, ration);
  setenv(kel::plain_road_variable, "1", 1);
  const sandbox_result plain = run_in_sandbox(command, output_name, ration);
  unsetenv(kel::plain_road_variable);
  if (std::getenv("KEL_FUZZ_VERBOSE") != nullptr) show(command, with_shortcuts, ration);
  // The caches take memory, so where a ration ends depends on the road.
  if (with_shortcuts.ran_out || plain.ran_out) return;

  const std::string shortcut_status = std::to_string(with_shortcuts.status);
  const std::string plain_status = std::to_string(plain.status);
  const std::string shortcut_messages = without_temporary_names(with_shortcuts.messages);
  const std::string plain_messages = without_temporary_names(plain.messages);
  const std::vector<run_part> shortcut_parts =
      parts_of(with_shortcuts, shortcut_status, shortcut_messages);
  const std::vector<run_part> plain_parts = parts_of(plain, plain_status, plain_messages);
  bool differs = false;
  for (size_t i = 0; i < shortcut_parts.size(); ++i) {
    if (shortcut_parts[i].text == plain_parts[i].text) continue;
    if (!differs) show(command, with_shortcuts, ration);
    show_difference(shortcut_parts[i], plain_parts[i]);
    differs = true;
  }
  if (!differs) return;
  std::fprintf(stderr, "FINDING: the shortcuts and the plain road differ\n");
  std::abort();
}

}  // namespace fuzz
