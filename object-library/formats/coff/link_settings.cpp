// Looks into the link context for the writer, which has no other business with it.

#include "object-library/formats/coff/link_settings.h"

#include "object-library/formats/coff/private_data.h"
#include "object-library/link/context.h"

namespace qiv {

bool coff_in_final_link(const qiv_file& output) {
  const qiv_link_context* link = coff_data(output).link;
  return link != nullptr && !link->relocatable();
}

bool coff_links_fixed_executable(const qiv_file& output) {
  const qiv_link_context* link = coff_data(output).link;
  return link != nullptr && link->output_kind == link_output_kind::executable;
}

bool coff_strips_discarded_symbols(const qiv_file& output) {
  const qiv_link_context* link = coff_data(output).link;
  return link == nullptr || link->strip_discarded;
}

qiv_size coff_sizeof_headers(qiv_file& output, qiv_link_context& link) {
  const qiv_coff_backend& backend = coff_backend(output);
  return backend.file_header_size + (link.relocatable() ? 0 : backend.optional_header_size) +
         output.section_count * backend.section_header_size;
}

}  // namespace qiv
