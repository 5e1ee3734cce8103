// The generic options and the target's are scanned together, and a long option may be written with
// one dash. What the generic code does not know is offered to the target.

#include "assembler/driver/options.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <string>

#include "assembler/debug/debug_prefix_map.h"
#include "assembler/dependency_file.h"
#include "assembler/directives/inclusion.h"
#include "assembler/driver/usage.h"
#include "assembler/messages/messages.h"
#include "assembler/settings.h"
#include "assembler/target_hooks.h"
#include "object-library/core/file_settings.h"
#include "utility-library/option_scanner.h"
#include "utility-library/strings.h"

namespace kel {
namespace {

constexpr std::string_view generic_short_options = "-JLMRWZa::Dfg::I:o:vwX";

// The values of the options that have no letter. Those of the target start at 290.
enum long_option_code : int {
  option_alternate = 256,
  option_al,
  option_compress_debug,
  option_no_compress_debug,
  option_debug_prefix_map,
  option_defsym,
  option_dump_config,
  option_emulation,
  option_fatal_warnings,
  option_dwarf_2,
  option_dwarf_3,
  option_dwarf_4,
  option_dwarf_5,
  option_dwarf_sections,
  option_cie_version,
  option_stabs,
  option_stabs_extended,
  option_help,
  option_lhs_width,
  option_lhs_width_2,
  option_rhs_width,
  option_continuation_lines,
  option_dependency_file,
  option_no_pad_sections,
  option_statistics,
  option_strip_local_absolute,
  option_version,
  option_target_help,
  option_traditional_format,
  option_warn,
  option_ignored,
};

constexpr util::long_option plain(std::string_view name, int code) {
  return {name, util::option_argument::none, nullptr, code};
}

constexpr util::long_option with_argument(std::string_view name, int code) {
  return {name, util::option_argument::required, nullptr, code};
}

constexpr util::long_option with_optional_argument(std::string_view name, int code) {
  return {name, util::option_argument::optional, nullptr, code};
}

constexpr util::long_option generic_long_options[] = {
    plain("alternate", option_alternate),
    with_optional_argument("a", 'a'),
    with_optional_argument("al", option_al),
    with_optional_argument("compress-debug-sections", option_compress_debug),
    plain("nocompress-debug-sections", option_no_compress_debug),
    with_argument("debug-prefix-map", option_debug_prefix_map),
    with_argument("defsym", option_defsym),
    plain("dump-config", option_dump_config),
    with_argument("emulation", option_emulation),
    plain("fatal-warnings", option_fatal_warnings),
    plain("gdwarf-2", option_dwarf_2),
    plain("gdwarf-3", option_dwarf_3),
    plain("gdwarf-4", option_dwarf_4),
    plain("gdwarf-5", option_dwarf_5),
    plain("gdwarf2", option_dwarf_2),
    plain("gdwarf-sections", option_dwarf_sections),
    with_argument("gdwarf-cie-version", option_cie_version),
    plain("gen-debug", 'g'),
    plain("gstabs", option_stabs),
    plain("gstabs+", option_stabs_extended),
    with_argument("hash-size", option_ignored),
    plain("help", option_help),
    // Listed twice, so that an abbreviation such as "-k" is ambiguous and not taken for it.
    plain("keep-locals", 'L'),
    plain("keep-locals", 'L'),
    with_argument("listing-lhs-width", option_lhs_width),
    with_argument("listing-lhs-width2", option_lhs_width_2),
    with_argument("listing-rhs-width", option_rhs_width),
    with_argument("listing-cont-lines", option_continuation_lines),
    with_argument("MD", option_dependency_file),
    plain("mri", 'M'),
    plain("nocpp", option_ignored),
    plain("no-pad-sections", option_no_pad_sections),
    plain("no-warn", 'W'),
    plain("reduce-memory-overheads", option_ignored),
    plain("statistics", option_statistics),
    plain("strip-local-absolute", option_strip_local_absolute),
    plain("version", option_version),
    plain("verbose", 'v'),
    plain("target-help", option_target_help),
    plain("traditional-format", option_traditional_format),
    plain("warn", option_warn),
};

// One option as the scanner found it.
struct scanned_option {
  int code;
  const char* argument;  // null when there is none
  const char* word;      // the last word of the command line that it took up
};

int decimal_argument(const scanned_option& option) {
  const long long number = std::strtoll(option.argument, nullptr, 10);
  return static_cast<int>(std::clamp<long long>(number, INT_MIN, INT_MAX));
}

// Listings.

listing_flags listing_part(char letter) {
  switch (letter) {
    case 'c': return listing_no_false_conditionals;
    case 'd': return listing_no_debugging;
    case 'g': return listing_general_information;
    case 'h': return listing_high_level_source;
    case 'l': return listing_assembly;
    case 'm': return listing_macro_expansions;
    case 'n': return listing_no_forms;
    case 's': return listing_symbols;
    default: kel_fatal("invalid listing option `%c'", letter);
  }
}

void request_listing(const char* letters) {
  for (; *letters != '\0' && *letters != '='; ++letters) {
    settings.listing_options |= listing_part(*letters);
  }
  if (*letters == '=') settings.listing_output_name = letters + 1;
  if (settings.listing_options.empty()) {
    settings.listing_options = listing_high_level_source | listing_assembly | listing_symbols;
  }
}

void apply_listing_letters(const scanned_option& option) {
  const char* letters = option.argument;
  if (letters == nullptr) return request_listing("");
  // In "-a=FILE" the scanner has taken the '=' for its own.
  if (letters != option.word && letters[-1] == '=') --letters;
  if (!md_parse_target_option(option.code, letters)) request_listing(letters);
}

// What the scanner takes for an abbreviation of "-alternate" is "-a" with letters.
void apply_alternate(const char* word) {
  while (*word == '-') ++word;
  if (std::string_view{word} == "alternate") {
    settings.macro_alternate_syntax = true;
  } else {
    request_listing(word + 1);
  }
}

bool apply_listing_option(const scanned_option& option) {
  switch (option.code) {
    case 'a': apply_listing_letters(option); break;
    case option_alternate: apply_alternate(option.word); break;
    case option_al:
      settings.listing_options |= listing_assembly;
      if (option.argument != nullptr) settings.listing_output_name = option.argument;
      break;
    case option_lhs_width:
      settings.listing_data_width = decimal_argument(option);
      settings.listing_data_width_continued =
          std::max(settings.listing_data_width_continued, settings.listing_data_width);
      break;
    case option_lhs_width_2:
      if (const int width = decimal_argument(option); width > settings.listing_data_width) {
        settings.listing_data_width_continued = width;
      }
      break;
    case option_rhs_width: settings.listing_source_width = decimal_argument(option); break;
    case option_continuation_lines:
      settings.listing_continuation_lines = decimal_argument(option);
      break;
    default: return false;
  }
  return true;
}

// Debugging information.

void apply_generate_debug(const scanned_option& option) {
  const std::string_view word = option.word;
  if (word.starts_with("-g") && md_parse_target_option(option.code, option.argument)) return;
  if (word.starts_with("-gdwarf")) kel_fatal("unknown DWARF option %s\n", word);
  settings.debug_info_kind = debug_format::stabs;
}

// CIE version 1 came with DWARF 2, and there is no version 2.
void apply_cie_version(const scanned_option& option) {
  const int version = decimal_argument(option);
  if (version != 1 && version != 3 && version != 4) {
    kel_fatal("Invalid --gdwarf-cie-version `%s'", option.argument);
  }
  settings.cie_version_requested = version;
  settings.dwarf_version = std::max(settings.dwarf_version, version);
}

bool apply_debug_option(const scanned_option& option) {
  switch (option.code) {
    case 'g': apply_generate_debug(option); break;
    case option_stabs_extended: settings.stabs_extended = true; [[fallthrough]];
    case option_stabs: settings.debug_info_kind = debug_format::stabs; break;
    case option_dwarf_2:
    case option_dwarf_3:
    case option_dwarf_4:
    case option_dwarf_5:
      settings.debug_info_kind = debug_format::dwarf;
      settings.dwarf_version = 2 + option.code - option_dwarf_2;
      break;
    case option_dwarf_sections: settings.dwarf_line_sections_per_function = true; break;
    case option_cie_version: apply_cie_version(option); break;
    case option_debug_prefix_map: debug_prefix_map_add(option.argument); break;
    case option_no_compress_debug:
      settings.debug_section_compression = debug_compression::none;
      break;
    case option_compress_debug:
      if (option.argument != nullptr) {
        kel_fatal("--compress-debug-sections=%s is unsupported", option.argument);
      }
      settings.debug_section_compression = debug_compression::zlib;
      break;
    default: return false;
  }
  return true;
}

// The rest.

bool apply_switch(int code) {
  switch (code) {
    case 'D': settings.target_debug_messages = true; break;
    case 'f': settings.no_input_scrubbing = true; break;
    case 'L': settings.keep_local_symbols = true; break;
    case 'M': settings.mri_mode = true; break;
    case 'R': settings.data_into_text = true; break;
    case 'W': settings.warnings_suppressed = true; break;
    case 'Z': settings.keep_output_after_errors = true; break;
    case 'v': print_version_id_once(); break;
    case option_no_pad_sections: settings.section_end_padding_off = true; break;
    case option_statistics: settings.print_statistics_at_exit = true; break;
    case option_strip_local_absolute: settings.drop_local_absolute_symbols = true; break;
    case option_traditional_format: settings.traditional_format_requested = true; break;
    case option_warn:
    case option_fatal_warnings:
      settings.warnings_suppressed = false;
      settings.warnings_are_errors = code == option_fatal_warnings;
      break;
    case 'J':
    case 'w':
    case 'X':
    case option_ignored: break;
    default: return false;
  }
  return true;
}

void exit_if_informational(int code) {
  switch (code) {
    case option_help: print_usage(); break;
    case option_target_help: md_show_target_usage(stdout); break;
    case option_version: print_version(); break;
    case option_dump_config: print_configuration(); break;
    default: return;
  }
  std::exit(EXIT_SUCCESS);
}

defsym_entry parse_defsym(std::string_view argument) {
  const size_t equals = argument.find('=');
  if (equals == std::string_view::npos) kel_fatal("bad defsym; format is --defsym name=value");
  const std::string_view text = argument.substr(equals + 1);
  const qiv::qiv_scanned_vma value = qiv::qiv_scan_vma(text, 0);
  if (value.length == 0 || value.length != text.size()) {
    kel_fatal("bad defsym value `%s'; it must be a number", text);
  }
  if (value.saturated) kel_fatal("defsym value `%s' does not fit in 32 bits", text);
  return {argument.substr(0, equals), value.value};
}

void add_input_file(command_line& result, const char* name) {
  result.input_files.push_back(std::string_view{name} == "-" ? "" : name);
}

bool apply_named_value(const scanned_option& option, command_line& result) {
  switch (option.code) {
    case util::option_operand: add_input_file(result, option.argument); break;
    case 'o': settings.requested_output_name = settings.output_file_name = option.argument; break;
    case 'I': add_include_dir(option.argument); break;
    case option_dependency_file: depend_start(option.argument); break;
    case option_defsym: result.defsym_list.push_back(parse_defsym(option.argument)); break;
    case option_emulation: kel_fatal("emulations not handled in this configuration");
    default: return false;
  }
  return true;
}

void apply_option(const scanned_option& option, command_line& result) {
  if (option.code == util::option_invalid) std::exit(EXIT_FAILURE);
  exit_if_informational(option.code);
  if (apply_named_value(option, result) || apply_switch(option.code) ||
      apply_listing_option(option) || apply_debug_option(option) ||
      md_parse_target_option(option.code, option.argument)) {
    return;
  }
  kel_error("unrecognized option -%c%s", option.code,
            option.argument != nullptr ? option.argument : "");
  std::exit(EXIT_FAILURE);
}

}  // namespace

command_line parse_options(util::ArgumentVector& arguments) {
  const std::string short_options =
      util::string_concat({generic_short_options, i386_short_options});
  std::vector long_options(std::begin(generic_long_options), std::end(generic_long_options));
  const std::span<const util::long_option> target_options = i386_long_options();
  long_options.insert(long_options.end(), target_options.begin(), target_options.end());

  command_line result;
  util::option_scan scan{arguments, short_options, long_options};
  for (int code = 0; (code = util::next_option_long_only(scan)) != util::option_end;) {
    apply_option({code, scan.option_arg, arguments[scan.option_next_index - 1].c_str()}, result);
  }
  // Whatever follows "--" names files.
  for (size_t i = scan.option_next_index; i < arguments.size(); ++i) {
    add_input_file(result, arguments[i].c_str());
  }
  if (result.input_files.empty()) add_input_file(result, "-");
  return result;
}

}  // namespace kel
