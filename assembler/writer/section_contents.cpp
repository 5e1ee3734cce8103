/*
 * Passes the bytes of a finished section on in batches. for_each_contents_batch feeds the fixed
 * part of each frag and then its fill to a Batcher, which calls the sink when its buffer is full
 * and once more at the end for what is left. write_contents supplies a sink that hands the batches
 * to the library at rising offsets. Only fill and nop_fill frags are accepted, so size_seg must
 * have converted the others first.
 */
#include "assembler/writer/section_contents.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "assembler/fragments/subsection.h"
#include "assembler/output_file.h"
#include "assembler/target_hooks.h"
#include "object-library/core/error.h"
#include "object-library/core/file.h"
#include "utility-library/linked_range.h"

namespace kel {
namespace {

// Between calls the buffer is never full, since advance flushes it at once. So room() is at least
// 1 and both loops always move on. With 65530 bytes held, an add of 10 copies 6, flushes 65536 and
// keeps 4.
class Batcher {
 public:
  explicit Batcher(contents_sink sink) : sink_(sink) {}

  void add(util::Bytes bytes, bool is_fill) {
    while (!bytes.empty()) {
      const size_t count = std::min(bytes.size(), room());
      std::copy_n(bytes.data(), count, buffer_.get() + used_);
      bytes = bytes.subspan(count);
      is_fill_ = is_fill_ && is_fill;
      advance(count);
    }
  }

  // A longer pattern may be split between two batches. A single byte is filled in directly and
  // leaves is_fill_ alone, as padding can't make it false.
  void repeat(util::Bytes pattern, size_t times) {
    if (pattern.size() != 1) {
      for (size_t i = 0; !pattern.empty() && i < times; ++i) add(pattern, true);
      return;
    }
    while (times != 0) {
      const size_t count = std::min(times, room());
      std::fill_n(buffer_.get() + used_, count, pattern[0]);
      times -= count;
      advance(count);
    }
  }

  void flush() {
    // The sink gets a view of the buffer, which later bytes overwrite, so it must be done with
    // them when it returns.
    if (used_ != 0) sink_({buffer_.get(), used_}, is_fill_);
    used_ = 0;
    is_fill_ = true;
  }

 private:
  static constexpr size_t batch_size = 65536;

  size_t room() const { return batch_size - used_; }

  void advance(size_t count) {
    used_ += count;
    if (room() == 0) flush();
  }

  contents_sink sink_;
  size_t used_ = 0;
  bool is_fill_ = true;
  // Not on the stack, which may be small: the whole of a small one would not hold it.
  std::unique_ptr<uint8_t[]> buffer_{new uint8_t[batch_size]};
};

// The pattern byte is not written out but passed to i386_generate_nops. With a variable size of 1,
// the repeat count in offset is also the number of bytes.
void add_nops(Batcher& batcher, const frag& fragment) {
  kel_check(fragment.variable_size == 1);
  if (fragment.offset == 0) return;
  std::vector<uint8_t> nops(fragment.offset);
  i386_generate_nops(fragment, nops, fragment.pattern()[0]);
  batcher.add(nops, true);
}

[[noreturn]] void report_write_failure(const qiv::qiv_section& section, size_t size, bool is_fill) {
  static constexpr util::FormatText texts[2][2] = {
      {"can't write %ld bytes to section %s of %s: '%s'",
       "can't write %ld byte to section %s of %s: '%s'"},
      {"can't fill %ld bytes in section %s of %s: '%s'",
       "can't fill %ld byte in section %s of %s: '%s'"}};
  kel_fatal(texts[is_fill ? 1 : 0][size == 1 ? 1 : 0], size, section.name, output_file->name,
            qiv::qiv_errmsg(qiv::qiv_get_error()));
}

}  // namespace

void for_each_contents_batch(const qiv::qiv_section& section, contents_sink sink) {
  Batcher batcher{sink};
  for (const frag& fragment : util::linked(section_first_frag(&section))) {
    batcher.add(fragment.fixed_bytes(), false);
    if (fragment.kind == frag_kind::nop_fill) {
      add_nops(batcher, fragment);
    } else {
      kel_check(fragment.kind == frag_kind::fill);
      batcher.repeat(fragment.pattern(), fragment.offset);
    }
  }
  batcher.flush();
}

void write_contents(qiv::qiv_section& section) {
  if (!section.flags.has(qiv::QIV_SECTION_HAS_CONTENTS)) return;
  uint64_t offset = 0;
  for_each_contents_batch(section, [&](util::Bytes batch, bool is_fill) {
    if (!qiv::qiv_set_section_contents(*output_file, section, batch, offset)) {
      report_write_failure(section, batch.size(), is_fill);
    }
    offset += batch.size();
  });
}

}  // namespace kel
