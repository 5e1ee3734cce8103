// All that the assembler's core knows of the COFF object format.

#pragma once

#include <span>
#include <string_view>

#include "object-library/formats/coff/symbol_entries.h"

namespace qiv {
struct qiv_section;
}  // namespace qiv

namespace kel {

struct pseudo_op_entry;
struct symbol;

// Start-up.

std::span<const pseudo_op_entry> coff_directive_table();
void coff_pop_insert();
void coff_read_begin_hook();

// Symbols.

void coff_symbol_new_hook(symbol& sym);
void coff_symbol_clone_hook(symbol& clone, symbol& original);

// Called before the symbol's weak flag changes.
void coff_set_weak(symbol& sym);
void coff_clear_weak(symbol& sym);

qiv::coff_storage_class coff_get_storage_class(symbol& sym);
void coff_set_storage_class(symbol& sym, qiv::coff_storage_class value);

// Makes the symbol that names the source file.
void coff_app_file(std::string_view name);

// Sections.

// The largest alignment, as a power of two, that a section header can declare.
unsigned coff_largest_section_alignment();

// Emits the header entry of a new stab section, which must be current.
void coff_init_stab_section(qiv::qiv_section* section);

// The end of assembly, in the order of the calls.

// For each section, once it has its size.
void coff_frob_section(qiv::qiv_section* section);

// For each listed symbol. Returns whether the format has no use for it.
bool coff_frob_symbol(symbol& sym);

void coff_adjust_symtab();

// For each symbol that goes into the table, which must hold its entries.
void coff_symbol_written_hook(symbol& sym);
void seh_end_of_file_check();

void coff_frob_after_relocs();

}  // namespace kel
