// Prints symbols, their auxiliary entries and their line numbers.

#include "object-library/formats/coff/symbol_printing.h"

#include "object-library/core/file_settings.h"
#include "object-library/formats/coff/private_data.h"

namespace qiv {
namespace {

using util::print;

// Where the entry lies in the file's native table. For an entry that a client made, that is
// anywhere but inside the table.
uint64_t index_of(const qiv_file& file, const coff_native_entry* entry) {
  // Addresses are subtracted as integers because the entry may lie outside the table's array,
  // where subtracting the pointers themselves is undefined. An entry below the table wraps round
  // to a huge unsigned number, so one comparison with the table's size is enough to reject strays
  // on both sides.
  const auto address = [](const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); };
  return (address(entry) - address(coff_data(file).native_table.data())) / sizeof *entry;
}

// A pointer wins over the stored number, because while the order of the entries is open only the
// pointer tells which entry is meant.
uint64_t index_in(const qiv_file& file, const coff_native_entry* target, uint32_t stored) {
  return target != nullptr ? index_of(file, target) : stored;
}

void print_section_aux(std::FILE* stream, const coff_aux_entry& aux) {
  print(stream, "AUX scnlen 0x%lx nreloc %d nlnno %d", aux.get(coff_aux::length),
        aux.get(coff_aux::reloc_count), aux.get(coff_aux::line_count));
  const uint32_t checksum = aux.get(coff_aux::checksum);
  const uint32_t associated = aux.associated_section_number();
  const uint32_t selection = aux.get(coff_aux::comdat_selection);
  // All three values are printed as soon as one of them is nonzero, so a plain section shows just
  // the first part.
  if (checksum != 0 || associated != 0 || selection != 0) {
    print(stream, " checksum 0x%lx assoc %d comdat %d", checksum, associated, selection);
  }
}

void print_aux(const qiv_file& file, std::FILE* stream, const coff_symbol_entry& symbol,
               const coff_native_entry& entry) {
  const coff_aux_entry& aux = entry.aux;
  const uint64_t tag = index_in(file, entry.index_target, aux.get(coff_aux::tag_index));
  const uint64_t end = index_in(file, entry.end_target, aux.get(coff_aux::end_index));
  const bool is_static = symbol.storage_class == coff_storage_class::static_;
  // Static symbols fall into two groups that the type separates: with the null type the auxiliary
  // entry describes a section, with a function type it describes a function. The section case is
  // therefore tested first, and a static symbol of another type reaches the last branch.
  const bool may_be_function = is_static || symbol.storage_class == coff_storage_class::external ||
                               symbol.storage_class == coff_storage_class::xcoff_weak_external;

  if (symbol.storage_class == coff_storage_class::file) {
    print(stream, "File ");
  } else if (is_static && symbol.type == coff_null_type) {
    print_section_aux(stream, aux);
  } else if (may_be_function && coff_is_function_type(symbol.type)) {
    print(stream, "AUX tagndx %ld ttlsiz 0x%lx lnnos %ld next %ld", tag,
          aux.get(coff_aux::function_size), aux.get(coff_aux::line_pointer), end);
  } else {
    print(stream, "AUX lnno %d size 0x%x tagndx %ld", aux.get(coff_aux::line),
          aux.get(coff_aux::size), tag);
    // Unlike the tag, the end index is shown here only when a pointer backs it; a bare stored
    // number is passed over.
    if (entry.end_target != nullptr) print(stream, " endndx %ld", end);
  }
}

void print_lines(const qiv_file& file, std::FILE* stream, const qiv_coff_symbol& symbol) {
  // The span holds at least the function's own entry, so front() and subspan(1) are valid even for
  // a function without lines.
  const std::span<const qiv_line_entry> lines = coff_function_lines(symbol.line_entries);
  const qiv_symbol* function = lines.front().function;
  // An entry that was not read from a file may have no function, and then the symbol being printed
  // gives the name.
  print(stream, "\n%s :", function != nullptr ? function->name : symbol.name);
  for (const qiv_line_entry& entry : lines.subspan(1)) {
    print(stream, "\n%4d : ", entry.line);
    // The entry holds an offset in the section, so the section's address is added: offset 0x10 in
    // a section at 0x1000 prints as 0x1010.
    qiv_fprintf_vma(file, stream, entry.where + symbol.section->vma);
  }
}

void print_native_symbol(qiv_file& file, std::FILE* stream, const qiv_coff_symbol& symbol) {
  const coff_native_entry& native = *symbol.native_entries;
  const uint64_t index = index_of(file, &native);
  print(stream, "[%3ld]", index);
  // This has to come before the entry is used. A symbol whose entries a client allocated, as
  // coff_make_debug_symbol does, ends here with its name alone, without auxiliary entries or
  // lines.
  if (index >= coff_data(file).native_table.size()) {
    print(stream, "<corrupt info> %s", symbol.name);
    return;
  }

  // The entry is a union, and its symbol member may be read only when this flag is set.
  qiv_assert(native.is_symbol);
  const coff_symbol_entry& entry = native.symbol;
  print(stream, "(sec %2d)(fl 0x%02x)(ty %3x)(scl %3d) (nx %d) 0x", entry.section_number,
        entry.flags, entry.type, entry.storage_class, entry.aux_count);
  // When the value refers to another entry, the index of that entry is printed in its place.
  qiv_fprintf_vma(file, stream,
                  static_cast<qiv_vma>(index_in(file, native.index_target, entry.value)));
  print(stream, " %s", symbol.name);
  for (const coff_native_entry& aux : native.aux_entries()) {
    print(stream, "\n");
    // The back end is asked first. It returns true when it has printed the entry, and false to
    // have the general form printed.
    if (!coff_backend(file).print_aux(file, stream, native, aux))
      print_aux(file, stream, entry, aux);
  }
  if (symbol.line_entries != nullptr) print_lines(file, stream, symbol);
}

}  // namespace

void coff_print_symbol(qiv_file& file, std::FILE* stream, qiv_symbol& symbol,
                       qiv_print_style style) {
  const bool is_native = coff_native_entries_of(symbol) != nullptr;
  const char* form = is_native ? "n" : "g";
  const char* lines = coff_get_lineno(file, symbol) != nullptr ? "l" : " ";
  switch (style) {
    case qiv_print_style::name: print(stream, "%s", symbol.name); break;
    case qiv_print_style::more: print(stream, "coff %s %s", form, lines); break;
    case qiv_print_style::all:
      // Returning here skips the general line below. The dereference is valid because native
      // entries are found only through a non-null coff_symbol_from.
      if (is_native) return print_native_symbol(file, stream, *coff_symbol_from(symbol));
      qiv_print_symbol_vandf(file, stream, symbol);
      print(stream, " %-5s %s %s %s", symbol.section != nullptr ? symbol.section->name : "", form,
            lines, symbol.name);
      break;
  }
}

// The false result is what makes print_aux run for these formats; returning true would drop the
// auxiliary entry from the listing.
bool coff_print_aux(qiv_file&, std::FILE*, const coff_native_entry& symbol,
                    const coff_native_entry& aux) {
  qiv_assert(symbol.is_symbol);
  qiv_assert(!aux.is_symbol);
  return false;
}

qiv_symbol_information coff_get_symbol_info(qiv_file&, qiv_symbol& symbol) {
  return qiv_symbol_info(symbol);
}

}  // namespace qiv
