// The header holds only sizes. The addresses follow from the magic number, by the rules of emx.

#include "object-library/formats/aout/recognition.h"

#include "object-library/formats/aout/private_data.h"
#include "object-library/io/file_io.h"

namespace qiv {
namespace {

struct magic_rules {
  aout_magic magic;
  aout_magic_kind kind;
  qiv_file_flags flags;
  qiv_vma text_address;  // of the text image, which may begin with the header
  qiv_size data_alignment;
};

constexpr qiv_file_flags paged_flags = QIV_FILE_WRITE_PROTECTED_TEXT | QIV_FILE_DEMAND_PAGED;

constexpr magic_rules known_magics[] = {
    {OMAGIC, aout_magic_kind::contiguous, {}, 0, 1},
    {NMAGIC, aout_magic_kind::write_protected, QIV_FILE_WRITE_PROTECTED_TEXT, 0, aout_page_size},
    {ZMAGIC, aout_magic_kind::paged, paged_flags, 0x10000, aout_page_size},
    {QMAGIC, aout_magic_kind::paged, paged_flags, 0x1000, aout_page_size},
};

qiv_size header_bytes_in_text(const aout_internal_exec& exec) {
  return exec.magic() == QMAGIC ? aout_exec_header_size : 0;
}

qiv_file_flags flags_from_header(const aout_internal_exec& exec) {
  const bool has_relocs = exec.trsize != 0 || exec.drsize != 0;
  qiv_file_flags flags;
  flags.set(QIV_FILE_HAS_RELOCS, has_relocs);
  flags.set(QIV_FILE_HAS_LINE_NUMBERS | QIV_FILE_HAS_DEBUG | QIV_FILE_HAS_SYMBOLS |
                QIV_FILE_HAS_LOCAL_SYMBOLS,
            exec.syms != 0);
  flags.set(QIV_FILE_DYNAMIC, exec.is_dynamic());
  return flags;
}

void place(qiv_section& section, qiv_section_flags flags, qiv_vma address, qiv_size size) {
  section.flags = flags | QIV_SECTION_ALLOC;
  section.vma = section.lma = address;
  section.size = size;
}

void give_relocs(qiv_section& section, qiv_file_offset position, qiv_size size) {
  section.flags.set(QIV_SECTION_RELOC, size != 0);
  section.relocs_pos = position;
  section.reloc_count = size / aout_std_reloc_size;
}

void describe_sections(aout_data& own, const magic_rules& rules) {
  constexpr qiv_section_flags loaded = QIV_SECTION_LOAD | QIV_SECTION_HAS_CONTENTS;
  const aout_internal_exec& exec = own.exec;
  const qiv_size header = header_bytes_in_text(exec);
  const auto data_address =
      static_cast<qiv_vma>(util::align_up(rules.text_address + exec.text, rules.data_alignment));
  place(*own.text_section, loaded | QIV_SECTION_CODE, rules.text_address + header,
        exec.text - header);
  place(*own.data_section, loaded | QIV_SECTION_DATA, data_address, exec.data);
  place(*own.bss_section, {}, data_address + exec.data, exec.bss);

  const aout_positions at = aout_positions_of(exec);
  own.text_section->contents_pos = at.text + header;
  own.data_section->contents_pos = at.data;
  own.contents_end = at.text_relocs;
  give_relocs(*own.text_section, at.text_relocs, exec.trsize);
  give_relocs(*own.data_section, at.data_relocs, exec.drsize);
}

// The file does not say how its sections are aligned, so their sizes must.
void guess_alignment(qiv_file& file) {
  const uint32_t power = file.arch->section_alignment_power;
  for (const qiv_section& section : file.sections()) {
    if (section.size % (1U << power) != 0) return;
  }
  for (qiv_section& section : file.sections()) section.alignment_power = power;
}

qiv_cleanup i386_aout_emx_32_some_aout_object_p(qiv_file& file, const aout_internal_exec& exec,
                                                const magic_rules& rules) {
  auto* own = qiv_new<aout_data>(file);
  if (own == nullptr) return nullptr;
  qiv_format_data* previous = std::exchange(file.format_data, own);
  if (!i386_aout_emx_32_make_sections(file)) {
    file.format_data = previous;
    return nullptr;
  }
  own->exec = exec;
  own->magic_kind = rules.kind;
  if (rules.magic == QMAGIC) own->subformat = aout_subformat::q_magic;
  aout_backend_of(file).set_sizes(file);
  describe_sections(*own, rules);
  qiv_default_set_arch_mach(file, qiv_architecture::i386, 0);
  guess_alignment(file);

  file.start_address = exec.entry;
  file.symbol_count = own->raw_symbol_count();
  file.flags |= rules.flags | flags_from_header(exec);
  // A file without relocations whose text starts at 0 is taken to be linked there. The text of an
  // OMAGIC file starts at 0 all the same, and that is the form of a relocatable object, which may
  // well need no relocation: only an entry point tells that one is linked.
  const bool starts_at_zero = own->text_section->vma == 0 && own->text_section->size != 0 &&
                              !file.flags.has(QIV_FILE_HAS_RELOCS) && rules.magic != OMAGIC;
  if (exec.entry != 0 || starts_at_zero) file.flags |= QIV_FILE_EXECUTABLE;
  return _qiv_no_cleanup;
}

}  // namespace

qiv_cleanup i386_aout_emx_32_object_p(qiv_file& file) {
  aout_exec_header header;
  if (!qiv_read_exactly(file, header)) {
    return qiv_get_error() == qiv_error::system_call ? Failure{} : fail(qiv_error::wrong_format);
  }
  const aout_internal_exec exec = i386_aout_emx_32_swap_exec_header_in(header);
  if (exec.text < header_bytes_in_text(exec)) return fail(qiv_error::wrong_format);
  for (const magic_rules& rules : known_magics) {
    if (rules.magic == exec.magic()) return i386_aout_emx_32_some_aout_object_p(file, exec, rules);
  }
  return nullptr;
}

}  // namespace qiv
