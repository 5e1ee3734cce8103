// The library's numbers, and the names of its records. Addresses and sizes have the target's 32
// bits and wrap; positions in files have 64, so sums of the former can be checked in the latter.

#pragma once

#include <cstdint>
#include <span>

#include "utility-library/bytes.h"

namespace qiv {

using util::Bytes;
using util::MutableBytes;

using qiv_vma = uint32_t;
using qiv_signed_vma = int32_t;
using qiv_size = uint32_t;
using qiv_file_offset = uint64_t;

// A count or size, or -1 after a failure.
using qiv_count = int64_t;

enum class qiv_format : uint8_t { unknown, object, archive, core };
enum class qiv_endian : uint8_t { big, little, unknown };

struct qiv_arch_info;
struct qiv_file;
struct qiv_reloc;
struct qiv_section;
struct qiv_symbol;
struct qiv_target;
struct reloc_howto;

// Records of the linker and of the COFF formats, which the core only hands on.
struct link_order;
struct qiv_line_entry;
struct qiv_link_context;
struct qiv_link_hash_entry;
struct qiv_link_hash_table;

// A file's symbols, in the order that its relocations count them. Relocations point into the
// vector, so it must outlive them.
using qiv_symbol_table = std::span<qiv_symbol*>;

}  // namespace qiv
