// Intel hex: ":", a count of data bytes, a 16-bit offset, a type, the data and a checksum. Offsets
// count from the sum of a segment base and a linear base, which records of their own set.

#include <algorithm>

#include "object-library/formats/hex/chunk_store.h"
#include "object-library/formats/hex/data_runs.h"
#include "object-library/formats/hex/scanner.h"
#include "object-library/formats/hex/slots.h"
#include "object-library/formats/hex/targets.h"
#include "object-library/formats/hex/text_writer.h"
#include "utility-library/byte_reader.h"

namespace qiv {
namespace {

// Reads and writes Intel hex text. Recognition looks at the first record head only, then FileScan
// walks the file, checks each checksum and turns data records into sections without keeping their
// bytes; ihex_read_section decodes a section again when its contents are wanted. For output,
// contents are collected in the chunk store and FileWriter emits them by address, with a base
// record wherever the 64 KiB window changes. Both sides keep a segment and a linear base, and the
// two are added to every data offset.
constexpr size_t head_digits = 8;
constexpr size_t bytes_per_record = 16;
constexpr uint32_t segment_shift = 4;
constexpr uint32_t linear_shift = 16;
constexpr qiv_size window_size = 0x10000;
constexpr qiv_vma highest_segmented_address = 0xfffff;

enum class ihex_type : uint8_t {
  data,
  end,
  segment_base,
  segment_start,
  linear_base,
  linear_start,
};

// The sum covers the four head bytes, so that the checksum can be verified after the digits have
// been decoded.
struct ihex_head {
  uint8_t count;
  uint16_t offset;
  ihex_type type;
  uint8_t sum;
};

struct ihex_record : ihex_head {
  HexBytes body;  // the data and the checksum

  // The body is one byte longer than the count, and this leaves that checksum byte out.
  Bytes data() const { return body.bytes().first(count); }
  uint32_t number() const {
    return static_cast<uint32_t>(util::ByteReader{data()}.big_endian(count));
  }
};

ihex_head decode_head(std::string_view digits) {
  const HexBytes head{digits};
  util::ByteReader in{head.bytes()};
  // Braces evaluate their elements from left to right, which these successive reads rely on. The
  // digits "10010000" give count 16, offset 0x0100, type data and sum 0x11.
  return {in.u8(), static_cast<uint16_t>(in.big_endian(2)), ihex_type{in.u8()},
          byte_sum(head.bytes())};
}

Failure ihex_bad_byte(const HexScanner& in, int c) {
  return in.unexpected(c, "%pB:%d: unexpected character `%s' in Intel Hex file");
}

std::optional<std::string_view> take_digits(HexScanner& in, size_t count) {
  const std::optional<std::string_view> digits = in.take(count);
  const std::optional<char> bad = find_non_hex(digits.value_or(""));
  // The cast keeps a character above 0x7f from turning into a negative number.
  if (bad) return ihex_bad_byte(in, static_cast<uint8_t>(*bad));
  return digits;
}

// What follows the colon.
std::optional<ihex_record> read_record(HexScanner& in) {
  std::optional<std::string_view> digits = take_digits(in, head_digits);
  if (!digits) return std::nullopt;
  const ihex_head head = decode_head(*digits);
  // Two digits for each data byte and two for the checksum: a count of 16 asks for 34 digits.
  digits = take_digits(in, 2 * (size_t{head.count} + 1));
  if (!digits) return std::nullopt;
  return ihex_record{head, HexBytes{*digits}};
}

// Finds the sections and the start address.
class FileScan {
 public:
  explicit FileScan(qiv_file& file) : file_(file), in_(file), runs_(file) {}

  bool run() {
    // Start records may add to this address, so it has to begin at zero.
    file_.start_address = 0;
    for (int c; (c = in_.next_after_line_ends()) != HexScanner::end_of_file;) {
      if (c != ':') return ihex_bad_byte(in_, c);
      // Taken before read_record moves on. If the record starts a section, this is where
      // ihex_read_section begins, and it expects to find the colon there.
      const qiv_file_offset position = in_.position();
      const std::optional<ihex_record> record = read_record(in_);
      if (!record || !verify_checksum(*record)) return false;
      if (record->type == ihex_type::end) {
        // The offset of the end record serves as the start address only when no earlier record
        // gave a nonzero one.
        if (file_.start_address == 0) file_.start_address = record->offset;
        return true;
      }
      const bool is_data = record->type == ihex_type::data;
      if (!(is_data ? add_data(*record, position) : set_address(*record))) return false;
    }
    // The end record is not required: a file that simply stops is accepted unless reading failed.
    return !in_.failed();
  }

 private:
  bool verify_checksum(const ihex_record& record) const {
    // All bytes of a record, checksum included, add up to 0 modulo 256. In ":0100000041BE" the
    // head and data sum to 0x42, and 0x100 less 0x42 is 0xBE.
    const auto expected = static_cast<uint8_t>(-(record.sum + byte_sum(record.data())));
    const uint8_t found = record.body.bytes().back();
    return expected == found ||
           refuse("%pB:%u: bad checksum in Intel Hex file (expected %u, found %u)", expected,
                  found);
  }

  bool add_data(const ihex_record& record, qiv_file_offset position) {
    return record.count == 0 ||
           runs_.add(linear_base_ + segment_base_ + record.offset, record.count, position);
  }

  bool set_address(const ihex_record& record) {
    // Ends the run even if the next data is contiguous, because ihex_read_section accepts nothing
    // but data records inside a section.
    runs_.end_run();
    const uint32_t number = record.number();
    switch (record.type) {
      case ihex_type::segment_base:
        // The base is stored before the length is checked, which does no harm as a wrong length
        // ends the scan.
        segment_base_ = number << segment_shift;
        return record.count == 2 ||
               refuse("%pB:%u: bad extended address record length in Intel Hex file");
      case ihex_type::segment_start:
        // The upper half is a segment and the lower half an offset into it: 0x12345678 gives
        // 0x12340 + 0x5678 = 0x179B8.
        file_.start_address += (number / window_size << segment_shift) + number % window_size;
        return record.count == 4 ||
               refuse("%pB:%u: bad extended start address length in Intel Hex file");
      case ihex_type::linear_base:
        linear_base_ = number << linear_shift;
        return record.count == 2 ||
               refuse("%pB:%u: bad extended linear address record length in Intel Hex file");
      case ihex_type::linear_start:
        // Two bytes hold just the upper half, which is added to the address so far, so 0x0804
        // contributes 0x08040000. Four bytes hold the whole address and replace it.
        file_.start_address =
            record.count == 2 ? file_.start_address + (number << linear_shift) : number;
        return record.count == 2 || record.count == 4 ||
               refuse("%pB:%u: bad extended linear start address length in Intel Hex file");
      default: return refuse("%pB:%u: unrecognized ihex type %u in Intel Hex file", record.type);
    }
  }

  template <typename... Details>
  bool refuse(util::Format<qiv_file, uint32_t, Details...> message,
              const Details&... details) const {
    _qiv_error_handler(message, file_, in_.line(), details...);
    return fail(qiv_error::bad_value);
  }

  qiv_file& file_;
  HexScanner in_;
  DataRuns runs_;
  qiv_vma segment_base_ = 0;
  qiv_vma linear_base_ = 0;
};

bool ihex_scan(qiv_file& file) { return FileScan{file}.run(); }

qiv_cleanup ihex_object_p(qiv_file& file) {
  HexScanner in{file};
  const std::optional<std::string_view> start = in.take(1 + head_digits);
  if (in.failed()) return nullptr;
  // The type can hold any byte value, as the enumeration has a fixed underlying type, so it needs
  // a range check. The checksum is left to the scan.
  if (!start || start->front() != ':' || find_non_hex(start->substr(1)) ||
      decode_head(start->substr(1)).type > ihex_type::linear_start) {
    return fail(qiv_error::wrong_format);
  }
  return hex_scan_object(file, hex_mkobject<chunk_store>, ihex_scan);
}

// The file may have changed since it was scanned.
bool ihex_read_section(qiv_file& file, const qiv_section& section, util::ByteWriter& contents) {
  HexScanner in{file, section.contents_pos};
  while (contents.remaining() != 0) {
    const int c = in.next_after_line_ends();
    if (in.failed()) return false;
    if (c == HexScanner::end_of_file) {
      _qiv_error_handler("%pB: bad section length in ihex_read_section", file);
      return fail(qiv_error::bad_value);
    }
    const std::optional<ihex_record> record = c == ':' ? read_record(in) : ihex_bad_byte(in, c);
    if (!record) return false;
    if (record->type != ihex_type::data) {
      _qiv_error_handler("%pB: internal error in ihex_read_section", file);
      return fail(qiv_error::bad_value);
    }
    Bytes data = record->data();
    // The last record may hold more than the section still needs, and taking no more than what
    // remains keeps the write within the buffer.
    contents.bytes(take_piece(data, contents.remaining()));
  }
  return true;
}

bool ihex_get_section_contents(qiv_file& file, qiv_section& section, MutableBytes buffer,
                               qiv_file_offset offset) {
  return data_run_contents(file, section, buffer, offset, ihex_read_section);
}

// Segment records serve the first megabyte, which even the oldest loaders understand.
class FileWriter {
 public:
  explicit FileWriter(qiv_file& file) : out_(file) {}

  void write_data(qiv_vma address, Bytes bytes) {
    while (!bytes.empty()) {
      move_window_to(address);
      const qiv_size offset = address % window_size;
      // A record must not cross a window, as its offset has 16 bits. Sixteen bytes at 0xFFF8
      // become eight at offset 0xFFF8 and, after a new base record, eight at offset 0.
      const Bytes piece =
          take_piece(bytes, std::min<size_t>(bytes_per_record, window_size - offset));
      ihex_write_record(ihex_type::data, offset, piece);
      address += static_cast<qiv_vma>(piece.size());
    }
  }

  bool finish(qiv_vma start) {
    if (start > highest_segmented_address) {
      write_number(ihex_type::linear_start, 4, start);
    } else if (start != 0) {
      // The inverse of the sum in set_address. A start of 0x12345 has window 0x10000 and so
      // segment 0x1000; the number written is 0x10002345, which reads back as 0x10000 + 0x2345. A
      // start of zero gets no record.
      const uint32_t segment = window_of(start) >> segment_shift;
      write_number(ihex_type::segment_start, 4, segment * window_size + start % window_size);
    }
    ihex_write_record(ihex_type::end, 0, {});
    return out_.flush();
  }

 private:
  static qiv_vma window_of(qiv_vma address) { return address - address % window_size; }

  void move_window_to(qiv_vma address) {
    const qiv_vma window = window_of(address);
    // Both bases begin at zero, so data in the first window needs no base record.
    if (window == linear_base_ + segment_base_) return;
    if (linear_base_ == 0 && address <= highest_segmented_address) return set_segment_base(window);
    // Readers add the two bases, so a segment base left over from lower addresses must be cleared
    // before a linear one takes effect.
    if (segment_base_ != 0) set_segment_base(0);
    linear_base_ = window;
    write_number(ihex_type::linear_base, 2, window >> linear_shift);
  }

  void set_segment_base(qiv_vma base) {
    segment_base_ = base;
    write_number(ihex_type::segment_base, 2, base >> segment_shift);
  }

  void write_number(ihex_type type, size_t size, uint32_t number) {
    std::array<uint8_t, sizeof number> field{};
    qiv_putb32(number, field.data());
    // The number is stored with its high byte first, so the last bytes are the low ones: a size of
    // 2 keeps the lower 16 bits.
    ihex_write_record(type, 0, Bytes{field}.last(size));
  }

  void ihex_write_record(ihex_type type, qiv_size offset, Bytes data) {
    out_.text(":");
    out_.number(1, static_cast<uint32_t>(data.size()));
    out_.number(2, offset);
    out_.number(1, static_cast<uint32_t>(type));
    out_.bytes(data);
    // The negated sum of the bytes before it, matching what verify_checksum expects.
    out_.number(1, 0U - out_.sum());
    out_.end_line();
  }

  HexWriter out_;
  qiv_vma segment_base_ = 0;
  qiv_vma linear_base_ = 0;
};

bool ihex_write_object_contents(qiv_file& file) {
  FileWriter writer{file};
  // The map is ordered by address, so the window moves upwards and base records stay few.
  for (const auto& [address, bytes] : chunk_store_of(file).chunks)
    writer.write_data(address, bytes);
  return writer.finish(file.start_address);
}

constexpr qiv_target make_ihex_target() {
  qiv_target target = text_image_target("ihex", qiv_flavour::ihex);
  target.object_flags = {};
  target.section_flags = QIV_SECTION_ALLOC | QIV_SECTION_LOAD | QIV_SECTION_HAS_CONTENTS;
  target._check_format.object = ihex_object_p;
  // Recognition and creation both attach a chunk_store, which the cast in chunk_store_of depends
  // on.
  target._set_format.object = hex_mkobject<chunk_store>;
  target._write_contents.object = ihex_write_object_contents;
  target._get_section_contents = ihex_get_section_contents;
  target._get_symtab_upper_bound = _qiv_stub_zero;
  target._set_section_contents = chunk_store_set_section_contents;
  return with_empty_archives(with_generic_linker(target));
}

}  // namespace

constinit const qiv_target ihex_target = make_ihex_target();

}  // namespace qiv
