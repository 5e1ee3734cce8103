// Assembles one input of a fuzzer and judges how that ended.
//
// The first line of an input chooses options, one for each letter, and the rest is the source. The
// source can include itself as "input.s", and a small file as "extra.s".

#pragma once

#include <initializer_list>
#include <string_view>

namespace fuzz {

struct lettered_option {
  char letter;
  std::string_view word;
};

inline constexpr lettered_option lettered_options[] = {
    {'2', "--gdwarf-2"},
    {'3', "--gdwarf-3"},
    {'4', "--gdwarf-cie-version=4"},
    {'5', "--gdwarf-5"},
    {'A', "--alternate"},
    {'B', "-mbranches-within-32B-boundaries"},
    {'C', "--compress-debug-sections"},
    {'D', "--defsym=a=1"},
    {'E', "-mevexlig=512"},
    {'F', "-mfence-as-lock-add=yes"},
    {'I', "-I."},
    {'L', "-L"},
    {'M', "--mri"},
    {'N', "-n"},
    {'O', "-O2"},
    {'P', "--no-pad-sections"},
    {'R', "-R"},
    {'S', "--gdwarf-sections"},
    {'T', "--traditional-format"},
    {'V', "-msse2avx"},
    {'W', "--fatal-warnings"},
    {'X', "--strip-local-absolute"},
    {'Z', "-Z"},
    {'a', "-a"},
    {'b', "-malign-branch=jcc+fused+jmp+call+ret+indirect"},
    {'c', "-acdlmn"},
    {'d', "-madd-bnd-prefix"},
    {'f', "-f"},
    {'g', "--gstabs+"},
    {'h', "-mlfence-after-load=yes"},
    {'i', "-mlfence-before-indirect-branch=all"},
    {'k', "-momit-lock-prefix=yes"},
    {'l', "-alm"},
    {'m', "-mmnemonic=intel"},
    {'n', "-mnaked-reg"},
    {'o', "-Os"},
    {'p', "-malign-branch-prefix-size=0"},
    {'r', "-mlfence-before-ret=shl"},
    {'s', "-msse-check=warning"},
    {'t', "-mtune=i486"},
    {'x', "-mindex-reg"},
};

// Aborts on a finding. With KEL_FUZZ_VERBOSE set, it shows the command and its messages.
void assemble_input(std::string_view input, std::initializer_list<const char*> syntax_options);

// Assembles the input twice, with every shortcut and on the plain road, and aborts on a finding
// when the two runs differ in their status, messages, listing or object.
void compare_roads(std::string_view input, std::initializer_list<const char*> options);

}  // namespace fuzz
