// The texts of the informational options.

#include "assembler/driver/usage.h"

#include <utility>

#include "assembler/settings.h"
#include "assembler/target_hooks.h"
#include "assembler/version.h"
#include "object-library/core/error.h"
#include "utility-library/format.h"

namespace kel {
namespace {

constexpr std::string_view bug_report_address = "the maintainers of your Zem toolchain";
constexpr std::string_view target_processor = "i386";

constexpr std::string_view option_summary =
    "Options:\n"
    "  -a[sub-option...]\t  turn on listings\n"
    "                      \t  Sub-options [default hls]:\n"
    "                      \t  c      omit false conditionals\n"
    "                      \t  d      omit debugging directives\n"
    "                      \t  g      include general info\n"
    "                      \t  h      include high-level source\n"
    "                      \t  l      include assembly\n"
    "                      \t  m      include macro expansions\n"
    "                      \t  n      omit forms processing\n"
    "                      \t  s      include symbols\n"
    "                      \t  =FILE  list to FILE (must be last sub-option)\n"
    "  --alternate             initially turn on alternate macro syntax\n"
    "  --compress-debug-sections\n"
    "                          compress DWARF debug sections into .zdebug_* with zlib\n"
    "  --nocompress-debug-sections\n"
    "                          don't compress DWARF debug sections [default]\n"
    "  -D                      report the padding that branch alignment adds\n"
    "  --debug-prefix-map OLD=NEW\n"
    "                          map OLD to NEW in debug information\n"
    "  --defsym SYM=VAL        define symbol SYM to the number VAL\n"
    "  --dump-config           print the names of the target and exit\n"
    "  -f                      skip whitespace and comment preprocessing\n"
    "  -g --gen-debug          generate STABS debugging information\n"
    "  --gstabs                generate STABS debugging information\n"
    "  --gstabs+               generate STABS debug info with Zem extensions\n"
    "  --gdwarf-<N>            generate DWARF<N> debugging information. 2 <= <N> <= 5\n"
    "  --gdwarf-sections       generate per-function section names for DWARF line information\n"
    "  --gdwarf-cie-version=N  write call frames with CIE version N: 1 [default], 3 or 4\n"
    "  --help                  print this help and exit\n"
    "  --target-help           show target specific options\n"
    "  -I DIR                  add DIR to search list for .include and .incbin directives\n"
    "  -L,--keep-locals        keep local symbols (e.g. starting with `L')\n"
    "  -M,--mri                assemble in MRI compatibility mode\n"
    "  --MD FILE               write dependency information in FILE (default none)\n"
    "  -o OBJFILE              name the object-file output OBJFILE (default a.out)\n"
    "  -R                      fold data section into text section\n"
    "  --statistics            print various measured statistics from execution\n"
    "  --strip-local-absolute  strip local absolute symbols\n"
    "  --traditional-format    do not shrink the advances of a hand-written .eh_frame\n"
    "  -v,--verbose            print the assembler version number and go on\n"
    "  --version               print assembler version number and exit\n"
    "  -W  --no-warn           suppress warnings\n"
    "  --warn                  don't suppress warnings\n"
    "  --fatal-warnings        treat warnings as errors\n"
    "  -Z                      generate object file even after errors\n"
    "  --listing-lhs-width     set the width in words of the output data column of\n"
    "                          the listing\n"
    "  --listing-lhs-width2    set the width in words of the continuation lines\n"
    "                          of the output data column; ignored if smaller than\n"
    "                          the width of the first line\n"
    "  --listing-rhs-width     set the max width in characters of the lines from\n"
    "                          the source file\n"
    "  --listing-cont-lines    set the maximum number of continuation lines used\n"
    "                          for the output data column of the listing\n"
    "  -J, -w, -X, -nocpp, -no-pad-sections, --hash-size=N, --reduce-memory-overheads\n"
    "                          ignored\n"
    "  @FILE                   read options from FILE\n";

constinit bool version_banner_printed = false;

void print_version_banner() {
  util::print(stderr, "Zem assembler version %s (%s) using Qiv version %s\n", assembler_version,
              target_triple, qiv::qiv_version);
}

}  // namespace

void print_usage() {
  util::print(stdout, "Usage: %s [option...] [asmfile...]\n", settings.program_name);
  util::print(stdout, "%s", option_summary);
  md_show_target_usage(stdout);
  util::print(stdout, "\n");
  util::print(stdout, "Report bugs to %s\n", bug_report_address);
}

void print_version() {
  util::print(stdout, "Zem assembler %s\n", assembler_version);
  util::print(stdout, "It turns x86 source, in AT&T or Intel syntax, into PE-COFF objects.\n");
  util::print(stdout, "This assembler was configured for a target of `%s'.\n", target_triple);
}

void print_version_id_once() {
  if (!std::exchange(version_banner_printed, true)) print_version_banner();
}

void print_configuration() {
  util::print(stderr, "alias = %s\n", target_triple);
  util::print(stderr, "canonical = %s\n", target_triple);
  util::print(stderr, "cpu-type = %s\n", target_processor);
  util::print(stderr, "qiv-target = %s\n", i386_output_format_name());
}

}  // namespace kel
