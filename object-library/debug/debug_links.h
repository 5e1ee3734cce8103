// Debugging information that is kept in a separate file. An object names that file in one of three
// ways: by name and checksum, by name alone for an alternate file that several objects share, or by
// a build id that both carry.

#pragma once

#include <string>
#include <vector>

#include "object-library/core/file.h"

namespace qiv {

// The CRC-32 of IEEE 802.3, continued from `crc`. A whole file starts from 0.
uint32_t qiv_calc_debuglink_crc32(uint32_t crc, Bytes bytes);

struct qiv_debug_link {
  std::string name;
  uint32_t crc;
};

struct qiv_alt_debug_link {
  std::string name;
  std::vector<uint8_t> build_id;
};

std::optional<qiv_debug_link> qiv_get_debug_link_info(qiv_file& file);
std::optional<qiv_alt_debug_link> qiv_get_alt_debug_link_info(qiv_file& file);

// Read once, and kept in the file.
const qiv_build_id* get_build_id(qiv_file& file);

// Each gives the path of the first regular file that fits: beside the object, in ".debug" there,
// under "/usr/lib/debug", and last under `directory`.
std::optional<std::string> qiv_follow_zem_debuglink(qiv_file& file,
                                                    std::string_view directory = ".");
std::optional<std::string> qiv_follow_zem_debugaltlink(qiv_file& file,
                                                       std::string_view directory = ".");
std::optional<std::string> qiv_follow_build_id_debuglink(qiv_file& file,
                                                         std::string_view directory = ".");

// A link is recorded in two steps, since sections are sized before any is written.
qiv_section* qiv_create_zem_debuglink_section(qiv_file& file, std::string_view debug_file);
bool qiv_fill_in_zem_debuglink_section(qiv_file& file, qiv_section& section,
                                       std::string_view debug_file);

}  // namespace qiv
