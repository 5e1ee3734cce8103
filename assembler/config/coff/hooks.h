// All that the assembler's core knows of the COFF object format.

#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qiv {
struct qiv_section;
}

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

// The source may give any other number too.
enum class storage_class : uint8_t {
  none = 0,
  automatic = 1,
  external = 2,
  file_static = 3,
  in_register = 4,
  label = 6,
  structure_member = 8,
  argument = 9,
  structure_tag = 10,
  union_member = 11,
  union_tag = 12,
  type_definition = 13,
  enumeration_tag = 15,
  enumeration_member = 16,
  register_parameter = 17,
  bit_field = 18,
  automatic_argument = 19,
  block = 100,     // ".bb" and ".eb"
  function = 101,  // ".bf" and ".ef"
  end_of_structure = 102,
  file = 103,
  weak_external = 105,
  plain_weak_external = 127,
  end_of_function = 255,
};

storage_class coff_get_storage_class(symbol& sym);
void coff_set_storage_class(symbol& sym, storage_class value);

// Makes the symbol that names the source file.
void coff_app_file(std::string_view name);

// Sections.

// Emits the header entry of a new stab section, which must be current.
void coff_init_stab_section(qiv::qiv_section* section);

// The end of assembly, in the order of the calls.

// For each section, once it has its size.
void coff_frob_section(qiv::qiv_section* section);

// For each listed symbol. Returns whether the format has no use for it.
bool coff_frob_symbol(symbol& sym);

void coff_adjust_symtab();
void seh_end_of_file_check();

// For each section, once the library has its relocations.
void coff_set_reloc_count(qiv::qiv_section* section, uint32_t count);
void coff_frob_after_relocs();

}  // namespace kel
