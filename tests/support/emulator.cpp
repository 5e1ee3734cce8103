/*
 * Links objects into a PE image with lld-link and executes it in the Unicorn emulator. run_image
 * maps the sections, then builds a stack whose return address is a marker, and emulates from the
 * entry point until control reaches that marker. What the code writes to the console port is
 * collected by a hook during the run, and eax is read after it. A small runtime, written in C and
 * compiled on demand, stands in for the libraries that compiled code calls.
 */
#include "tests/support/emulator.h"

#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <memory>

#include "tests/support/compile.h"
#include "tests/support/scratch.h"
#include "utility-library/bytes.h"

namespace tests {
namespace {

// memmove copies forwards when the target is below the source and backwards otherwise, so
// overlapping ranges survive. Division is by shift and subtract; it compares a >> bit with b
// because b << bit could overflow. For 7 / 2, bit 1 finds 3 >= 2 and leaves a = 3, bit 0 finds 3
// >= 2 and leaves a = 1, and the quotient is 3.
constexpr std::string_view runtime_source = R"(
typedef unsigned long long u64;
typedef long long s64;
void __main(void) {}
void* memset(void* to, int byte, unsigned size) {
  for (unsigned i = 0; i < size; ++i) ((char*)to)[i] = byte;
  return to;
}
void* memmove(void* to, const void* from, unsigned size) {
  for (unsigned i = 0; i < size; ++i) {
    const unsigned at = to < from ? i : size - 1 - i;
    ((char*)to)[at] = ((const char*)from)[at];
  }
  return to;
}
void* memcpy(void* to, const void* from, unsigned size) { return memmove(to, from, size); }
u64 __udivdi3(u64 a, u64 b) {
  u64 quotient = 0;
  for (int bit = 63; bit >= 0; --bit) {
    if (a >> bit >= b) a -= b << bit, quotient |= 1ull << bit;
  }
  return quotient;
}
u64 __umoddi3(u64 a, u64 b) { return a - __udivdi3(a, b) * b; }
s64 __divdi3(s64 a, s64 b) {
  const u64 quotient = __udivdi3(a < 0 ? -(u64)a : a, b < 0 ? -(u64)b : b);
  return (a < 0) != (b < 0) ? -quotient : quotient;
}
s64 __moddi3(s64 a, s64 b) { return a - (u64)__divdi3(a, b) * b; }
)";

constexpr uint32_t page_size = 0x1000;
constexpr uint32_t stack_top = 0x70000000;
constexpr uint32_t stack_size = 0x400000;
// An address inside the mapped stack, 0x6ffffff8, where no code is placed. Emulation stops when
// eip gets there.
constexpr uint32_t return_address = stack_top - 8;
constexpr uint32_t console_port = 0xe9;
constexpr uint64_t time_limit_microseconds = 60'000'000;

// Positions in a PE image: from its start, from its signature, and in a section header.
constexpr uint32_t signature_position_at = 0x3c;
constexpr uint32_t section_count_at = 6;
constexpr uint32_t optional_header_size_at = 20;
// The signature takes 4 bytes and the file header 20, so the optional header starts at 24. The
// next three positions lie within it, at 16, 28 and 56.
constexpr uint32_t optional_header_at = 24;
constexpr uint32_t entry_point_at = 40;
constexpr uint32_t image_base_at = 52;
constexpr uint32_t image_size_at = 80;
constexpr uint32_t section_header_size = 40;
constexpr uint32_t section_address_at = 12;
constexpr uint32_t section_size_at = 16;
constexpr uint32_t section_position_at = 20;

// Reads 4 bytes unless told otherwise; 2 is for the 16-bit fields. A position past the end of the
// image throws std::out_of_range.
uint32_t field(std::string_view image, uint32_t position, uint32_t size = 4) {
  const util::Bytes bytes = util::as_bytes(image.substr(position, size));
  return util::load_little_endian(bytes.data(), bytes.size());
}

void expect_ok(uc_err error) { EXPECT_EQ(error, UC_ERR_OK) << uc_strerror(error); }

// Returns the address of the entry point.
uint32_t load_image(uc_engine* engine, std::string_view image) {
  const std::string_view headers = image.substr(field(image, signature_position_at));
  const uint32_t base = field(headers, image_base_at);
  // Unicorn maps whole pages only: a size of 0x2345 becomes 0x3000.
  const uint32_t size = util::align_up(field(headers, image_size_at), page_size);
  expect_ok(uc_mem_map(engine, base, size, UC_PROT_ALL));

  // The section table follows the optional header, whose size is itself a field of the file
  // header.
  const std::string_view table =
      headers.substr(optional_header_at + field(headers, optional_header_size_at, 2));
  for (uint32_t i = 0; i < field(headers, section_count_at, 2); ++i) {
    const std::string_view header = table.substr(i * section_header_size);
    const std::string_view bytes =
        image.substr(field(header, section_position_at), field(header, section_size_at));
    const uint32_t address = base + field(header, section_address_at);
    expect_ok(uc_mem_write(engine, address, bytes.data(), bytes.size()));
  }
  return base + field(headers, entry_point_at);
}

// The stack is aligned to 16 bytes before the call, as compilers assume.
void prepare_stack(uc_engine* engine) {
  expect_ok(uc_mem_map(engine, stack_top - stack_size, stack_size, UC_PROT_ALL));
  // This is 0x6fffeffc, so the slot above the return address is at 0x6ffff000, a multiple of 16.
  // The page left above it keeps reads beyond the frame inside mapped memory.
  const uint32_t stack_pointer = stack_top - page_size - 4;
  uint8_t slot[4];
  util::store_little_endian(slot, sizeof slot, return_address);
  expect_ok(uc_mem_write(engine, stack_pointer, slot, sizeof slot));
  expect_ok(uc_reg_write(engine, UC_X86_REG_ESP, &stack_pointer));
}

void on_port_write(uc_engine*, uint32_t port, int, uint32_t value, void* output) {
  if (port == console_port) static_cast<std::string*>(output)->push_back(static_cast<char>(value));
}

}  // namespace

std::string link_image(const std::vector<std::string>& objects, const Command& flags) {
  const Scratch scratch;
  Command command{"lld-link",    "/lldmingw",      "/entry:start",  "/subsystem:console",
                  "/safeseh:no", "/base:0x400000", "/out:image.exe"};
  command.insert(command.end(), flags.begin(), flags.end());
  for (size_t i = 0; i < objects.size(); ++i) {
    // Numbered names keep the files apart and the objects in the caller's order.
    command.push_back("object" + std::to_string(i) + ".o");
    scratch.write(command.back(), objects[i]);
  }
  scratch.run_tool(command);
  return scratch.read("image.exe");
}

const std::string& runtime_object() {
  // Without -fno-builtin the compiler could turn the loop in memset into a call to memset itself.
  static const std::string object = compile_to_object(runtime_source, {"-O1", "-fno-builtin"});
  return object;
}

Execution run_image(std::string_view image) {
  Execution execution;
  uc_engine* engine = nullptr;
  // ADD_FAILURE does not leave the function, so the caller gets an empty result with the failure
  // recorded.
  if (!image.starts_with("MZ") || uc_open(UC_ARCH_X86, UC_MODE_32, &engine) != UC_ERR_OK) {
    ADD_FAILURE() << "there is no image, or no emulator for it";
    return execution;
  }
  const std::unique_ptr<uc_engine, decltype(&uc_close)> owner{engine, uc_close};
  const uint32_t entry = load_image(engine, image);
  prepare_stack(engine);
  uc_hook hook = 0;
  // A range that begins at 1 and ends at 0 makes the hook apply at all addresses.
  expect_ok(uc_hook_add(engine, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_port_write),
                        &execution.output, 1, 0, UC_X86_INS_OUT));

  // Running out of time is not an error to Unicorn, so the check of eip below is what catches code
  // that never returns. The last argument, 0, sets no limit on the number of instructions.
  expect_ok(uc_emu_start(engine, entry, return_address, time_limit_microseconds, 0));
  uint32_t position = 0;
  uc_reg_read(engine, UC_X86_REG_EIP, &position);
  EXPECT_EQ(position, return_address) << "the entry point did not return";
  uc_reg_read(engine, UC_X86_REG_EAX, &execution.result);
  return execution;
}

}  // namespace tests
