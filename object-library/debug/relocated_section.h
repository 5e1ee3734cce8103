// The debug sections of a relocatable object mean something only once their relocations are
// applied. This applies them, by a link of the file into itself that leaves no trace.

#pragma once

#include <vector>

#include "object-library/core/file.h"

namespace qiv {

// Problems with single relocations are passed over in silence. Without `symbols`, the file's own
// table is read. A section counts as lying where its output section and offset say; a debugging
// section, unless it is its own output section, counts as lying at its own address.
std::optional<qiv_buffer> qiv_simple_get_relocated_section_contents(qiv_file& file,
                                                                    qiv_section& section,
                                                                    qiv_symbol_table symbols);

// Remembers where each of a file's sections goes in a link, and puts that back at its end.
class SavedOutputPlaces {
 public:
  explicit SavedOutputPlaces(const qiv_file& file) {
    for (qiv_section& section : file.sections()) {
      places_.push_back({&section, section.output_section, section.output_offset});
    }
  }

  ~SavedOutputPlaces() {
    for (const Place& place : places_) {
      place.section->output_section = place.output_section;
      place.section->output_offset = place.output_offset;
    }
  }

  SavedOutputPlaces(const SavedOutputPlaces&) = delete;
  SavedOutputPlaces& operator=(const SavedOutputPlaces&) = delete;

 private:
  struct Place {
    qiv_section* section;
    qiv_section* output_section;
    qiv_vma output_offset;
  };

  std::vector<Place> places_;
};

}  // namespace qiv
