/*
 * Turns C source text into assembly text or object bytes by running clang in a scratch directory,
 * and supplies sources to feed it: the stb libraries and random csmith programs. Both kinds of
 * output go through one helper and differ only in the mode flags they pass. Programs from csmith
 * get an embedded header in place of their own, which supplies the entry point and the checksum.
 */
#include "tests/support/compile.h"

#include "tests/support/scratch.h"
#include "utility-library/characters.h"

namespace tests {
namespace {

// What a csmith program expects of "csmith.h", without a C library.
constexpr std::string_view csmith_header = R"(
#include <stdint.h>
#include <limits.h>
#include <float.h>
#define STATIC static
#define UNDEFINED(operation) (operation)
#define LOG_INDEX
#define LOG_EXEC
#define FUNC_NAME(name) (safe_##name)
#define assert(condition)
#define NO_FLOAT
#define printf(...) ((void)0)
#define strcmp(a, b) 1
float fabsf(float);
double fabs(double);
#include <csmith/safe_math.h>
static uint32_t checksum = 2166136261u;
static void transparent_crc(uint64_t value, const char* name, int print) {
  for (int i = 0; i < 64; i += 8) checksum = (checksum ^ (uint8_t)(value >> i)) * 16777619u;
}
#define crc32_gentab()
#define platform_main_begin()
#define platform_main_end(crc, print)
#define main run
static int run(void);
uint32_t start(void) {
  run();
  return checksum;
}
)";

// The mode follows the caller's flags. The bytes are read into the returned string while the
// scratch directory still exists.
std::string compile(std::string_view source, const Command& flags, const Command& mode) {
  const Scratch scratch;
  scratch.write("unit.c", source);
  Command command = clang_command(flags);
  command.insert(command.end(), mode.begin(), mode.end());
  command.insert(command.end(), {"unit.c", "-o", "result"});
  scratch.run_tool(command);
  return scratch.read("result");
}

}  // namespace

Command clang_command(const Command& flags) {
  // Without stack probes a function with a large frame needs no helper, and the runtime in
  // emulator.cpp has none.
  Command command{"clang", "--target=i686-w64-windows-gnu", "-mno-stack-arg-probe", "-w"};
  command.insert(command.end(), {"-isystem", "/usr/share/mingw-w64/include"});
  // -idirafter puts the host's headers last, so a header that both places have, such as string.h,
  // comes from mingw-w64.
  command.insert(command.end(), {"-idirafter", "/usr/include"});
  command.insert(command.end(), flags.begin(), flags.end());
  return command;
}

std::string compile_to_assembly(std::string_view source, const Command& flags) {
  return compile(source, flags, {"-fno-integrated-as", "-fno-verbose-asm", "-S"});
}

std::string compile_to_object(std::string_view source, const Command& flags) {
  return compile(source, flags, {"-c"});
}

const std::vector<std::string>& stb_units() {
  static const std::vector<std::string> units{
      "stb_ds",     "stb_dxt",       "stb_image",   "stb_image_resize", "stb_image_write",
      "stb_perlin", "stb_rect_pack", "stb_sprintf", "stb_truetype",     "stb_vorbis"};
  return units;
}

std::string stb_source(const std::string& unit) {
  std::string macro = unit;
  // "stb_image" gives STB_IMAGE_IMPLEMENTATION, the macro that makes the header emit its function
  // bodies.
  for (char& c : macro) c = util::to_upper(c);
  return "#include <string.h>\n#define " + macro + "_IMPLEMENTATION\n#include <stb/" + unit +
         ".h>\n";
}

std::string csmith_program(unsigned seed) {
  const Scratch scratch;  // csmith leaves a file where it runs
  std::string program = scratch.run_tool({"csmith", "--seed", std::to_string(seed), "--no-argc"});
  const std::string_view include = "#include \"csmith.h\"";
  // The new header renames main to run, which `start` calls before it returns the checksum. If the
  // include line is not found, replace throws std::out_of_range.
  return program.replace(program.find(include), include.size(), csmith_header);
}

}  // namespace tests
