/*
 * Compresses one debugging section in memory and commits the result only if it pays.
 * `compress_debug` asks `qualifies`, reserves room for a header, and streams the section's
 * contents batch by batch through `Deflater` into the same buffer. Until that stream is complete
 * and smaller, the section is unchanged; then its header, frags, size and sometimes its name
 * follow in turn.
 */
#include "assembler/writer/debug_compression.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "assembler/fragments/subsection.h"
#include "assembler/notes.h"
#include "assembler/output_file.h"
#include "assembler/writer/section_contents.h"
#include "object-library/core/compression.h"
#include "object-library/core/elf/compression_header.h"
#include "utility-library/linked_range.h"

namespace kel {
namespace {

constexpr kel_value smallest_compressed_section = 32;

// A zlib stream that is appended to `out`.
class Deflater {
 public:
  explicit Deflater(std::vector<uint8_t>& out) : out_(out) {
    // If this fails, `status_` is not `Z_OK`, so `add` and `finish` do no work and `finish`
    // returns false.
    status_ = deflateInit(&stream_, Z_DEFAULT_COMPRESSION);
  }
  ~Deflater() { deflateEnd(&stream_); }

  // zlib's state points back at `stream_`, so a copy could not go on with it, and both objects
  // would free it.
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  void add(util::Bytes bytes) {
    stream_.next_in = bytes.data();
    stream_.avail_in = static_cast<uInt>(bytes.size());
    while (status_ == Z_OK && stream_.avail_in != 0) step(Z_NO_FLUSH);
  }

  // Whether the whole stream was made.
  bool finish() {
    while (status_ == Z_OK) step(Z_FINISH);
    return status_ == Z_STREAM_END;
  }

 private:
  static constexpr uInt step_size = 16384;

  void step(int flush) {
    // The buffer grows by a full step and is then cut back to what zlib wrote: with 16000 of 16384
    // bytes left over, 384 stay. Growing may move the buffer, so `next_out` is set anew each time.
    const size_t used = out_.size();
    out_.resize(used + step_size);
    stream_.next_out = out_.data() + used;
    stream_.avail_out = step_size;
    status_ = deflate(&stream_, flush);
    out_.resize(out_.size() - stream_.avail_out);
  }

  std::vector<uint8_t>& out_;
  z_stream stream_{};
  int status_;
};

bool qualifies(const qiv::qiv_section& section) {
  if (!section.name.starts_with(".debug_") || section.size < smallest_compressed_section ||
      !section.flags.has(qiv::QIV_SECTION_HAS_CONTENTS)) {
    return false;
  }
  // No-ops are made only when the section is written.
  for (const frag& fragment : util::linked(section_first_frag(&section))) {
    if (fragment.kind == frag_kind::nop_fill) return false;
  }
  return true;
}

// The old frags stay as they are, for the listing.
void replace_frags(frag_chain& chain, util::Bytes contents) {
  frag anchor;
  frag& only = frag_insert_fill(anchor, chain.store, contents.size());
  std::copy(contents.begin(), contents.end(), only.literal());
  only.fixed_size = static_cast<kel_value>(contents.size());
  chain.first_frag = chain.last_frag = &only;
}

}  // namespace

void compress_debug(qiv::qiv_section& section) {
  if (!qualifies(section)) return;

  // A format without a header of its own tells a compressed section by its name.
  const size_t own_header_size = qiv::qiv_get_compression_header_size(*output_file, nullptr);
  // The stream is appended behind this room, so the size compared below counts the header too.
  std::vector<uint8_t> contents(own_header_size != 0 ? own_header_size : qiv::qiv_zlib_header_size);
  Deflater deflater{contents};
  for_each_contents_batch(section, [&](util::Bytes batch, bool) { deflater.add(batch); });
  if (!deflater.finish() || contents.size() >= section.size) return;

  // This runs while `section.size` is still the uncompressed size.
  qiv::qiv_update_compression_header(*output_file, contents, section);
  replace_frags(*section_info_of(&section)->first_chain, contents);
  section_set_size(&section, contents.size());
  if (own_header_size == 0) {
    // ".debug_info" becomes ".zdebug_info".
    qiv::qiv_rename_section(section, notes_copy(util::format(".z%s", section.name.substr(1))));
  }
}

}  // namespace kel
