// The sanitizers find crashes, and the fuzzer's time limit finds hangs. What is left to judge here
// is the way in which a run ends.

#include "fuzz/assembler/harness.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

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
  static size_t spent_on(std::string_view letters,
                         std::initializer_list<const char*> syntax_options) {
    write_sandbox_file("input.s", calibration_source);
    return run_in_sandbox(command_for(letters, syntax_options), output_name, SIZE_MAX).spent;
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

}  // namespace fuzz
