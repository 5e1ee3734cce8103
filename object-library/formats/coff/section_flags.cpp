// The mapping between section flags and characteristics.

#include "object-library/formats/coff/section_flags.h"

#include <algorithm>
#include <bit>

#include "object-library/formats/coff/comdat.h"
#include "object-library/formats/coff/private_data.h"

namespace qiv {
namespace {

constexpr int alignment_field_shift = std::countr_zero(IMAGE_SCN_ALIGN_MASK.bits());

struct refused_flag {
  pe_characteristics bit;
  std::string_view name;
};

constexpr refused_flag refused_flags[] = {
    {STYP_DSECT, "STYP_DSECT"}, {STYP_GROUP, "STYP_GROUP"},
    {STYP_COPY, "STYP_COPY"},   {IMAGE_SCN_LNK_OTHER, "IMAGE_SCN_LNK_OTHER"},
    {STYP_OVER, "STYP_OVER"},   {IMAGE_SCN_MEM_NOT_CACHED, "IMAGE_SCN_MEM_NOT_CACHED"},
};

bool is_debugging_name(std::string_view name) {
  return name.starts_with(".debug") || name.starts_with(".zdebug") || name.starts_with(".stab") ||
         name.starts_with(".zem.linkonce.wi.") || name.starts_with(".zem.linkonce.wt.");
}

bool is_debug_link_name(std::string_view name) {
  return name.starts_with(".zem_debuglink") || name.starts_with(".zem_debugaltlink");
}

qiv_section_flags flags_for(pe_characteristics characteristics, std::string_view name) {
  const bool is_debugging = is_debugging_name(name) || is_debug_link_name(name);
  const qiv_section_flags loaded = QIV_SECTION_ALLOC | QIV_SECTION_LOAD;
  qiv_section_flags flags;
  const auto map = [&](pe_characteristics bit, qiv_section_flags meaning) {
    if (characteristics.has(bit)) flags.set(meaning);
  };
  map(STYP_NOLOAD, QIV_SECTION_NEVER_LOAD);
  map(IMAGE_SCN_CNT_CODE, QIV_SECTION_CODE | loaded);
  map(IMAGE_SCN_CNT_INITIALIZED_DATA,
      is_debugging ? QIV_SECTION_DEBUGGING : QIV_SECTION_DATA | loaded);
  map(IMAGE_SCN_CNT_UNINITIALIZED_DATA, QIV_SECTION_ALLOC);
  map(IMAGE_SCN_LNK_INFO, QIV_SECTION_DEBUGGING);
  if (!is_debugging) map(IMAGE_SCN_LNK_REMOVE, QIV_SECTION_EXCLUDE);
  if (is_debugging || name == ".comment") map(IMAGE_SCN_MEM_DISCARDABLE, QIV_SECTION_DEBUGGING);
  map(IMAGE_SCN_MEM_SHARED, QIV_SECTION_COFF_SHARED);
  map(IMAGE_SCN_MEM_EXECUTE, QIV_SECTION_CODE);
  flags.set(QIV_SECTION_COFF_NOREAD, !characteristics.has(IMAGE_SCN_MEM_READ));
  flags.set(QIV_SECTION_READONLY, !characteristics.has(IMAGE_SCN_MEM_WRITE));
  return flags;
}

// False when one of them makes the file unusable.
bool report_ignored_flags(const qiv_section& section, pe_characteristics characteristics) {
  bool understood = true;
  for (const refused_flag& flag : refused_flags) {
    if (!characteristics.has(flag.bit)) continue;
    _qiv_error_handler("%pB (%s): section flag %s (%#lx) ignored", *section.owner, section.name,
                       flag.name, flag.bit.bits());
    understood = false;
  }
  // Device drivers have it, and must stay readable.
  if (characteristics.has(IMAGE_SCN_MEM_NOT_PAGED)) {
    _qiv_error_handler("%pB: warning: ignoring section flag %s in section %s", *section.owner,
                       "IMAGE_SCN_MEM_NOT_PAGED", section.name);
  }
  return understood;
}

constexpr qiv_section_flags link_once_flags = QIV_SECTION_LINK_ONCE | QIV_SECTION_LINK_DUPLICATES;

// The flags that the characteristics are made from. Others, such as whether a section has
// relocations or contents, are set by whoever writes the copy, and tell nothing of what it wants.
constexpr qiv_section_flags characteristic_flags =
    QIV_SECTION_ALLOC | QIV_SECTION_LOAD | QIV_SECTION_READONLY | QIV_SECTION_CODE |
    QIV_SECTION_DATA | QIV_SECTION_NEVER_LOAD | QIV_SECTION_IS_COMMON | QIV_SECTION_DEBUGGING |
    QIV_SECTION_EXCLUDE | link_once_flags | QIV_SECTION_COFF_SHARED | QIV_SECTION_COFF_NOREAD;

// A COMDAT section that refuses duplicates, or goes with another, is not link-once when it is read,
// since a linker must not discard it as a duplicate of its namesakes. A copy keeps it COMDAT, with
// its own symbol's selection and association as they were read, unless the client has changed how
// the section is to be linked once.
bool was_comdat(const qiv_section& section) {
  const pe_section_data* data = pe_section_data_of(section);
  return data != nullptr && data->characteristics.has(IMAGE_SCN_LNK_COMDAT) &&
         (section.flags & link_once_flags) == (data->read_flags & link_once_flags);
}

}  // namespace

pe_characteristics pe_section_characteristics(const qiv_section& section) {
  qiv_section_flags flags = section.flags;
  if (is_debugging_name(section.name)) {
    flags = (flags & link_once_flags) | QIV_SECTION_DEBUGGING | QIV_SECTION_READONLY;
  }

  const uint32_t power = std::min(section.alignment_power, pe_largest_alignment_power);
  pe_characteristics result{(power + 1) << alignment_field_shift};
  result.set(IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE, flags.has(QIV_SECTION_CODE));
  result.set(IMAGE_SCN_CNT_INITIALIZED_DATA, flags.has(QIV_SECTION_DATA | QIV_SECTION_DEBUGGING));
  result.set(IMAGE_SCN_CNT_UNINITIALIZED_DATA,
             flags.has(QIV_SECTION_ALLOC) && !flags.has(QIV_SECTION_LOAD));
  result.set(IMAGE_SCN_LNK_COMDAT,
             flags.has(QIV_SECTION_IS_COMMON | link_once_flags) || was_comdat(section));
  result.set(IMAGE_SCN_LNK_REMOVE, flags.has(QIV_SECTION_EXCLUDE | QIV_SECTION_NEVER_LOAD));
  result.set(IMAGE_SCN_MEM_DISCARDABLE, flags.has(QIV_SECTION_DEBUGGING));
  result.set(IMAGE_SCN_MEM_SHARED, flags.has(QIV_SECTION_COFF_SHARED));
  result.set(IMAGE_SCN_MEM_READ, !flags.has(QIV_SECTION_COFF_NOREAD));
  result.set(IMAGE_SCN_MEM_WRITE, !flags.has(QIV_SECTION_READONLY));
  return result;
}

bool pe_keeps_characteristics(const qiv_section& section) {
  const pe_section_data* data = pe_section_data_of(section);
  return data != nullptr && !data->characteristics.empty() &&
         (section.flags & characteristic_flags) == (data->read_flags & characteristic_flags);
}

void pe_record_read_flags(qiv_section& section) {
  pe_section_data* data = pe_section_data_of(section);
  if (data == nullptr) return;
  data->read_flags = section.flags;
  data->read_alignment_power = section.alignment_power;
}

pe_characteristics pe_object_section_characteristics(const qiv_section& section) {
  const pe_characteristics made = pe_section_characteristics(section);
  if (!pe_keeps_characteristics(section)) return made;
  // Whether the relocations overflow the count is the writer's to say.
  pe_characteristics kept =
      pe_section_data_of(section)->characteristics.without(IMAGE_SCN_LNK_NRELOC_OVFL);
  if (section.alignment_power != pe_section_data_of(section)->read_alignment_power) {
    kept = kept.without(IMAGE_SCN_ALIGN_MASK) | (made & IMAGE_SCN_ALIGN_MASK);
  }
  return kept;
}

pe_characteristics pe_image_section_characteristics(const qiv_section& section) {
  const pe_characteristics characteristics = pe_keeps_characteristics(section)
                                                 ? pe_section_data_of(section)->characteristics
                                                 : pe_section_characteristics(section);
  return characteristics.without(IMAGE_SCN_ALIGN_MASK);
}

std::optional<coff_decoded_section_flags> pe_section_flags_from_header(
    qiv_section& section, const coff_section_header& header) {
  const std::string_view name = section.name;
  const bool understood = report_ignored_flags(section, header.characteristics);
  qiv_section_flags flags = flags_for(header.characteristics, name);
  if (header.characteristics.has(IMAGE_SCN_LNK_COMDAT)) {
    const std::optional<qiv_section_flags> duplicate_rule = coff_read_comdat(section);
    if (!duplicate_rule) return std::nullopt;
    flags.set(*duplicate_rule);
  }
  if (section.owner->target->section_flags.has(QIV_SECTION_SMALL_DATA) &&
      (name.starts_with(".sbss") || name.starts_with(".sdata"))) {
    flags.set(QIV_SECTION_SMALL_DATA);
  }
  if (name.starts_with(".zem.linkonce")) flags.set(QIV_SECTION_LINK_ONCE);
  return coff_decoded_section_flags{flags, understood};
}

bool coff_set_alignment_hook(qiv_section& section, const coff_section_header& header) {
  const uint32_t field =
      (header.characteristics & IMAGE_SCN_ALIGN_MASK).bits() >> alignment_field_shift;
  if (field != 0 && field - 1 <= pe_largest_alignment_power) section.alignment_power = field - 1;
  section.lma = header.address;

  pe_section_data* data = pe_need_section_data(section);
  if (data == nullptr) return false;
  *data = {.virtual_size = header.virtual_size, .characteristics = header.characteristics};
  return true;
}

}  // namespace qiv
