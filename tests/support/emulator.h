// Runs 32-bit code on any host: objects are linked into a PE image, whose sections are mapped into
// an emulated processor, and the entry point is called as a C function without arguments.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/process.h"

namespace tests {

inline constexpr uint32_t image_base = 0x400000;

// Links objects, given by their bytes, with lld-link and returns the bytes of the image. The entry
// point is `_start`.
std::string link_image(const std::vector<std::string>& objects, const Command& flags = {});

// An object with what compiled code expects of a run-time library: `__main`, the memory functions
// and 64-bit division.
const std::string& runtime_object();

struct Execution {
  uint32_t result = 0;  // eax when the entry point returned
  std::string output;   // the bytes written to the console port, 0xe9
};

// Fails the test when the code faults, or does not return within some seconds.
Execution run_image(std::string_view image);

}  // namespace tests
