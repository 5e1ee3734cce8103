// Prints the parts of the listing that the letters of "-a" ask for, each on pages of its own: facts
// about the run, the source, and the symbols. A listing file that cannot be made is only a warning,
// and the listing goes to standard output. One that cannot be written is an error, for the file
// would lack some of it.

#include <cerrno>
#include <ctime>

#include "assembler/fragments/subsection.h"
#include "assembler/listing/listing_body.h"
#include "assembler/listing/listing_pages.h"
#include "assembler/listing_hooks.h"
#include "assembler/settings.h"
#include "assembler/staged_output.h"
#include "assembler/symbols/symbol_list.h"
#include "assembler/version.h"
#include "object-library/core/error.h"
#include "utility-library/files.h"

namespace kel {

namespace {

// Prints the arguments that begin with a dash, folded at the paper width.
void print_options(ListingPages& pages, std::span<const char* const> arguments) {
  constexpr std::string_view label = "\n options passed\t: ";
  pages.print("%s", label);
  auto column = static_cast<int64_t>(label.size());
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view option = arguments[i];
    // The name behind "-o" is stepped over here, so that one starting with a dash is not taken for
    // an option. A joined form such as "-ofile" is still printed.
    if (option == "-o") ++i;
    if (option == "-o" || option == "-v" || !option.starts_with('-')) continue;

    column += std::ssize(option);
    // The label counts as 19 characters. At a width of 80, options of 60 characters in total stay
    // on the first line, and with 61 the last one starts a new line, where the count begins again
    // at its own length.
    if (column >= recorded_listing().paper_width) {
      pages.print("\n\t");
      column = std::ssize(option);
    }
    pages.print("%s ", option);
  }
}

std::string time_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::array<char, 30> text{};
  // The length that strftime returns ends the string; it is 0 if the text does not fit, which
  // gives an empty string. With a four-digit year the text takes 28 characters and a terminator,
  // within the 30.
  return {text.data(), std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S.000%z", &local)};
}

// These lines go through `print`, which counts none of them, so no page break falls among them,
// whatever the height.
void print_general_information(ListingPages& pages, std::span<const char* const> arguments) {
  pages.start_page();
  pages.print(" Zem assembler version %s (%s)\n\t using Qiv version %s.", assembler_version,
              target_triple, qiv::qiv_version);
  print_options(pages, arguments);
  pages.print("\n input file    \t: %s", recorded_listing().input_file_name);
  pages.print("\n output file   \t: %s", settings.requested_output_name);
  pages.print("\n target        \t: %s", target_triple);
  pages.print("\n time stamp    \t: %s\n\n", time_stamp());
}

// A symbol whose section is neither normal, absolute nor undefined appears in neither table.
bool is_listed_as_defined(const symbol& sym) {
  const qiv::qiv_section* section = S_GET_SEGMENT(sym);
  return (section_is_normal(section) || section == absolute_section) &&
         !symbol_is_section_symbol(sym) && !S_IS_UNNAMED(sym);
}

void print_defined_symbol(ListingPages& pages, symbol& sym) {
  const std::string_view section = S_GET_SEGMENT(sym)->name;
  const std::string value = util::format("%08lx", S_GET_VALUE(sym));
  const frag* fragment = symbol_frag(sym);
  if (const listing_line* record = fragment != nullptr ? fragment->listing : nullptr) {
    // The section starts behind 20 + 1 + 5 + 2 = 28 characters, so a five-letter name such as
    // ".text" ends at column 33, just as in the layout without a source line.
    pages.listing_printf(nullptr, "%20s:%-5d  %s:%s %s\n", record->source().file_name, record->line,
                         section, value, S_GET_NAME(sym));
  } else {
    pages.listing_printf(nullptr, "%33s:%s %s\n", section, value, S_GET_NAME(sym));
  }
}

void print_defined_symbols(ListingPages& pages) {
  const auto heading = [&](std::string_view text) {
    // `listing_printf` could start a page right behind the heading. Counting the line alone puts
    // that off until the first symbol has been printed below it.
    pages.print("%s", text);
    pages.count_line();
  };
  bool any = false;
  for (symbol* sym = listed_symbols.first; sym != nullptr; sym = symbol_next(*sym)) {
    if (!is_listed_as_defined(*sym)) continue;
    if (!std::exchange(any, true)) heading("DEFINED SYMBOLS\n");
    print_defined_symbol(pages, *sym);
  }
  if (!any) heading("NO DEFINED SYMBOLS\n");
}

void print_undefined_symbols(ListingPages& pages) {
  bool any = false;
  for (const symbol* sym = listed_symbols.first; sym != nullptr; sym = symbol_next(*sym)) {
    if (S_GET_SEGMENT(*sym) != undefined_section || S_GET_NAME(*sym).empty()) continue;
    if (!std::exchange(any, true)) pages.listing_printf(nullptr, "UNDEFINED SYMBOLS\n");
    pages.listing_printf(nullptr, "%s\n", S_GET_NAME(*sym));
  }
  if (!any) pages.listing_printf(nullptr, "NO UNDEFINED SYMBOLS\n");
}

void print_symbol_tables(ListingPages& pages) {
  // No record is passed on, so the header keeps the title and subtitle that were taken last.
  pages.start_page();
  print_defined_symbols(pages);
  pages.listing_printf(nullptr, "\n");
  print_undefined_symbols(pages);
}

// It replaces the old file at the end of the run.
StagedOutput listing_file{output_role::companion};

// Never returns null: both ways to fail end in the warning and standard output.
std::FILE* open_listing(std::optional<std::string_view> file_name) {
  if (!file_name) return stdout;
  const std::string name{*file_name};
  if (listing_file.open(name.c_str())) {
    if (std::FILE* stream = std::fopen(listing_file.written_name(), "w")) return stream;
  }
  // Saved first, since the calls below may change errno.
  const int error = errno;
  listing_file.discard();
  kel_warn("can't open %s: %s", name, util::error_text(error));
  return stdout;
}

void close_listing(std::FILE* stream, std::string_view name) {
  const bool is_file = stream != stdout;
  // Must be read before the stream is closed. `ListingPages::flush` ignores the result of its
  // writes, so an earlier failure shows only here, even if closing succeeds.
  const bool write_failed = std::ferror(stream) != 0;
  if ((is_file ? std::fclose(stream) : std::fflush(stream)) == 0 && !write_failed) return;
  const int error = errno;
  if (is_file) listing_file.discard();
  kel_error("can't close %s: %s", is_file ? name : "{standard output}", util::error_text(error));
}

}  // namespace

void listing_print(std::optional<std::string_view> file_name,
                   std::span<const char* const> arguments) {
  const listing_flags options = settings.listing_options;
  // Without options no file is opened, even if a name was given.
  if (options.empty()) return;

  // A message from now on belongs to no statement.
  current_listing_line = nullptr;

  std::FILE* stream = open_listing(file_name);
  ListingPages pages{stream, options.has(listing_no_forms) ? 0 : recorded_listing().paper_height};
  if (options.has(listing_general_information)) print_general_information(pages, arguments);
  if (options.has(listing_assembly)) print_listing_body(pages);
  if (options.has(listing_symbols)) print_symbol_tables(pages);
  // The last block is still in memory, and must reach the stream before `close_listing` looks for
  // errors.
  pages.flush();
  close_listing(stream, file_name.value_or(""));
  listing_close_source();
}

}  // namespace kel
