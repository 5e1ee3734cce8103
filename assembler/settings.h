// What the command line asked for. The options write it once; only `mri_mode` changes later. It is
// plain data, so that a setting that is off costs the statement path one test.

#pragma once

#include <cstdint>

#include "utility-library/flag_set.h"

namespace kel {

using listing_flags = util::FlagSet<struct listing_tag, uint8_t>;

inline constexpr listing_flags listing_assembly{0x01};
inline constexpr listing_flags listing_symbols{0x02};
inline constexpr listing_flags listing_no_forms{0x04};
inline constexpr listing_flags listing_high_level_source{0x08};
inline constexpr listing_flags listing_no_debugging{0x10};
inline constexpr listing_flags listing_no_false_conditionals{0x20};
inline constexpr listing_flags listing_macro_expansions{0x40};
inline constexpr listing_flags listing_general_information{0x80};

enum class debug_format : uint8_t { none, stabs, dwarf };
enum class debug_compression : uint8_t { none, zlib };

// The texts last for the whole run.
struct assembler_settings {
  const char* program_name = "kel";
  const char* output_file_name = "a.out";       // a temporary file when the object is converted
  const char* requested_output_name = "a.out";  // the file that the run leaves, in every case

  listing_flags listing_options;              // empty when there is no listing
  const char* listing_output_name = nullptr;  // null for standard output
  int listing_data_width = 1;
  int listing_data_width_continued = 1;
  int listing_source_width = 100;
  int listing_continuation_lines = 4;

  bool warnings_suppressed = false;
  bool warnings_are_errors = false;
  bool keep_output_after_errors = false;
  bool target_debug_messages = false;
  bool print_statistics_at_exit = false;

  bool mri_mode = false;
  bool macro_alternate_syntax = false;
  bool no_input_scrubbing = false;

  debug_format debug_info_kind = debug_format::none;
  bool stabs_extended = false;
  int dwarf_version = 3;
  int cie_version_requested = -1;
  bool dwarf_line_sections_per_function = false;
  debug_compression debug_section_compression = debug_compression::none;

  bool keep_local_symbols = false;
  bool drop_local_absolute_symbols = false;
  bool data_into_text = false;
  bool traditional_format_requested = false;
  bool section_end_padding_off = false;
  bool omf_conversion_requested = false;
  bool omf_strip_requested = false;
};

inline constinit assembler_settings settings;

}  // namespace kel
