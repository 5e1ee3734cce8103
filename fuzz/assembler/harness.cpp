// The sanitizers find crashes, and the fuzzer's time limit finds hangs. What is left to judge here
// is the way in which a run ends.

#include "fuzz/assembler/harness.h"

#include <algorithm>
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

constexpr size_t base_ration = 512 << 10;
constexpr size_t ration_for_each_byte = 512;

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

void show(const std::vector<std::string>& command, const sandbox_result& result) {
  for (const std::string& word : command) std::fprintf(stderr, "%s ", word.c_str());
  std::fprintf(stderr, "\n%sstatus %d\n", result.messages.c_str(), result.status);
}

}  // namespace

void assemble_input(std::string_view input, std::initializer_list<const char*> syntax_options) {
  const std::string_view letters = input.substr(0, input.find('\n'));
  const std::string_view source = input.substr(std::min(input.size(), letters.size() + 1));
  [[maybe_unused]] static const bool has_extra =
      (write_sandbox_file("extra.s", extra_source), true);
  write_sandbox_file("input.s", source);

  std::vector<std::string> command{"kel", "input.s", "-o", sandbox_path(output_name)};
  command.insert(command.end(), syntax_options.begin(), syntax_options.end());
  for (const lettered_option& option : lettered_options) {
    if (std::count(letters.begin(), letters.end(), option.letter) != 0) {
      command.emplace_back(option.word);
    }
  }

  const sandbox_result result =
      run_in_sandbox(command, output_name, base_ration + ration_for_each_byte * source.size());
  const char* fault = find_fault(letters, source, result);
  if (fault != nullptr || std::getenv("KEL_FUZZ_VERBOSE") != nullptr) show(command, result);
  if (fault == nullptr) return;
  std::fprintf(stderr, "FINDING: %s\n", fault);
  std::abort();
}

}  // namespace fuzz
