// The names come from the object, which may be hostile, so nothing but a regular file is opened:
// a device or a pipe might never end.

#include "object-library/debug/debug_links.h"

#include <zlib.h>

#include <algorithm>

#include "object-library/core/open_close.h"
#include "object-library/core/recognition.h"
#include "object-library/core/target.h"
#include "object-library/io/file_io.h"
#include "object-library/io/open_file_cache.h"
#include "utility-library/byte_reader.h"
#include "utility-library/byte_writer.h"
#include "utility-library/file_names.h"
#include "utility-library/files.h"
#include "utility-library/strings.h"

namespace qiv {
namespace {

using util::ByteReader;
using util::string_concat;

// Reads three kinds of link from an object, searches for the file that a link leads to, and writes
// the kind with a checksum. Each follow function obtains a name and hands it, with a test of its
// own, to find_separate_debug_file, which builds the candidate paths and returns the first regular
// file that passes. The test is an equal checksum, a successful open or an equal build id. In
// writing, one function sizes the section and a later one fills it, and both must be given the
// same base name, since the layout is computed from it.
constexpr std::string_view link_section_name = ".zem_debuglink";
constexpr std::string_view alternate_link_section_name = ".zem_debugaltlink";
constexpr std::string_view build_id_section_name = ".note.zem.build-id";

constexpr size_t crc_size = 4;
constexpr uint32_t link_alignment_power = 2;

// The checksum stands at the next multiple of 4 after the name and its NUL. A name of 10
// characters takes 11 bytes, so the checksum is at 12 and the section has 16.
size_t crc_offset(std::string_view name) { return util::align_up(name.size() + 1, crc_size); }

std::optional<qiv_buffer> read_link_section(qiv_file& file, std::string_view name) {
  constexpr qiv_size smallest_link = 8;
  qiv_section* section = qiv_get_section_by_name(file, name);
  // Even the shortest name takes 4 bytes with its NUL and padding, and the checksum takes 4 more.
  if (section == nullptr || section->size < smallest_link) return std::nullopt;
  const qiv_file_offset file_size = qiv_get_size(file);
  // A section lies within its file, so a size that reaches the file's own is refused before the
  // contents are read. A file size of 0 tells nothing and skips the test.
  if (file_size != 0 && section->size >= file_size) return std::nullopt;
  return qiv_malloc_and_get_section(file, *section);
}

// Empty when the note is no build id.
Bytes build_id_in_note(const qiv_file& file, Bytes note) {
  // sizeof counts the NUL, so the owner has 4 characters, as the size stored in the note does.
  constexpr std::string_view owner{"ZEM", sizeof "ZEM"};
  constexpr uint32_t build_id_note_type = 3;
  ByteReader in{note};
  const auto word = [&] {
    const Bytes bytes = in.bytes(4);
    // The words of a note are in the byte order of the target's headers. ok() is tested first,
    // since a read that was cut off leaves no 4 bytes to decode.
    return in.ok() ? file.target->_header_get_32(bytes.data()) : 0;
  };
  const uint32_t owner_size = word();
  const uint32_t id_size = word();
  const uint32_t type = word();
  // The id follows directly, because an owner of 4 bytes needs no padding.
  const bool is_ours = owner_size == owner.size() && util::as_text(in.bytes(owner_size)) == owner;
  return is_ours && type == build_id_note_type ? in.bytes(id_size) : Bytes{};
}

// The first byte names a directory and the others the file: ab cd ef gives
// ".build-id/ab/cdef.debug". The id must not be empty, which get_build_id ensures.
std::string get_build_id_name(const qiv_build_id& id) {
  std::string name = util::format(".build-id/%02x/", id.bytes.front());
  for (const uint8_t byte : id.bytes.subspan(1)) util::format_to(name, "%02x", byte);
  return name + ".debug";
}

std::optional<uint32_t> crc_of_file(const std::string& path) {
  const util::OwnedStream stream{_qiv_real_fopen(path, "rb")};
  if (stream == nullptr) return std::nullopt;
  std::array<uint8_t, 8192> block{};
  uint32_t crc = 0;
  // Each block continues the checksum of those before it. fread returns 0 both at the end and on
  // an error, so ferror must be asked afterwards, or a partial checksum would pass for a whole
  // one.
  while (const size_t count = std::fread(block.data(), 1, block.size(), stream.get())) {
    crc = qiv_calc_debuglink_crc32(crc, {block.data(), count});
  }
  if (std::ferror(stream.get()) != 0) return std::nullopt;
  return crc;
}

bool is_regular_file(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool separate_alt_debug_file_exists(const std::string& path) {
  return util::OwnedStream{_qiv_real_fopen(path, "rb")} != nullptr;
}

bool check_build_id_file(const std::string& path, const qiv_build_id& wanted) {
  const OwnedFile file{qiv_openr(path)};
  if (file == nullptr || !qiv_check_format(*file, qiv_format::object)) return false;
  const qiv_build_id* id = get_build_id(*file);
  return id != nullptr && util::as_text(id->bytes) == util::as_text(wanted.bytes);
}

// Up to and including the last slash.
std::string_view directory_of(std::string_view path) {
  // Without a slash, npos + 1 wraps to 0 and the result is empty.
  return path.substr(0, path.find_last_of("/\\") + 1);
}

// The first kind repeats the object's directory below each root. The second leaves it out, since a
// build id does not depend on where the object lies.
enum class search { by_object_directory, by_name_alone };

// For "/opt/a/prog", the name "prog.debug" and the directory "/srv/dbg", the paths are
// "/opt/a/prog.debug", "/opt/a/.debug/prog.debug", "/usr/lib/debug/opt/a/prog.debug",
// "/usr/lib/debug/usr/opt/a/prog.debug" and "/srv/dbg/opt/a/prog.debug". When none fits, the
// result is empty and no error is set here.
template <typename Checker>
std::optional<std::string> find_separate_debug_file(const qiv_file& file,
                                                    std::string_view directory, search kind,
                                                    std::string_view name, Checker fits) {
  if (file.name.empty()) return fail(qiv_error::invalid_operation);
  if (name.empty()) return fail(qiv_error::no_debug_section);

  const bool by_directory = kind == search::by_object_directory;
  // `mirrored` and `under_root` may point into this string, so it must outlive them.
  const std::string canonical = util::canonical_path(file.name);
  const std::string_view beside = by_directory ? directory_of(file.name) : "";
  const std::string_view mirrored = by_directory ? directory_of(canonical) : "";
  const std::string_view under_root = by_directory ? mirrored : "/";
  const bool needs_slash =
      directory.size() > 1 && !directory.ends_with('/') && !mirrored.starts_with('/');

  for (const std::string& path :
       {string_concat({beside, name}), string_concat({beside, ".debug/", name}),
        string_concat({"/usr/lib/debug", under_root, name}),
        string_concat({"/usr/lib/debug/usr", under_root, name}),
        string_concat({directory, needs_slash ? "/" : "", mirrored, name})}) {
    // The kind of file is tested first, because `fits` opens the path.
    if (is_regular_file(path) && fits(path)) return path;
  }
  return std::nullopt;
}

}  // namespace

uint32_t qiv_calc_debuglink_crc32(uint32_t crc, Bytes bytes) {
  // For a null buffer zlib returns its starting value instead of `crc`, so an empty block, whose
  // pointer may be null, must not reach it.
  return bytes.empty() ? crc : static_cast<uint32_t>(crc32_z(crc, bytes.data(), bytes.size()));
}

std::optional<qiv_debug_link> qiv_get_debug_link_info(qiv_file& file) {
  const auto contents = read_link_section(file, link_section_name);
  if (!contents) return std::nullopt;
  ByteReader in{*contents};
  const std::string_view name = in.c_string();
  in.seek(crc_offset(name));
  const Bytes crc = in.bytes(crc_size);
  if (!in.ok()) return std::nullopt;
  return qiv_debug_link{std::string{name}, file.target->_data_get_32(crc.data())};
}

std::optional<qiv_alt_debug_link> qiv_get_alt_debug_link_info(qiv_file& file) {
  const auto contents = read_link_section(file, alternate_link_section_name);
  if (!contents) return std::nullopt;
  ByteReader in{*contents};
  const std::string_view name = in.c_string();
  const Bytes id = in.rest();
  if (id.empty()) return std::nullopt;
  // Here the id starts right behind the NUL, without padding, and runs to the end of the section.
  return qiv_alt_debug_link{std::string{name}, {id.begin(), id.end()}};
}

const qiv_build_id* get_build_id(qiv_file& file) {
  constexpr qiv_size smallest_note = 36;
  if (file.build_id != nullptr && !file.build_id->bytes.empty()) return file.build_id;
  qiv_section* section = qiv_get_section_by_name(file, build_id_section_name);
  if (section == nullptr) return fail(qiv_error::no_debug_section);
  // The three words and the owner take 16 bytes, so this leaves at least 20 for the id.
  if (section->size < smallest_note) return fail(qiv_error::invalid_operation);

  const auto note = qiv_malloc_and_get_section(file, *section);
  if (!note) return nullptr;
  const Bytes id = build_id_in_note(file, *note);
  if (id.empty()) return fail(qiv_error::invalid_operation);
  // `id` points into the local buffer of the note, so its bytes are copied into memory of the file
  // before they are kept.
  const auto copy = qiv_copy_string(file, util::as_text(id));
  file.build_id = copy ? qiv_new<qiv_build_id>(file, util::as_bytes(*copy)) : nullptr;
  return file.build_id;
}

std::optional<std::string> qiv_follow_zem_debuglink(qiv_file& file, std::string_view directory) {
  const auto link = qiv_get_debug_link_info(file);
  if (!link) return std::nullopt;
  const auto separate_debug_file_exists = [&](const std::string& path) {
    // A file that cannot be read gives an empty optional, which equals no checksum, so the search
    // goes on.
    return crc_of_file(path) == link->crc;
  };
  return find_separate_debug_file(file, directory, search::by_object_directory, link->name,
                                  separate_debug_file_exists);
}

std::optional<std::string> qiv_follow_zem_debugaltlink(qiv_file& file, std::string_view directory) {
  const auto link = qiv_get_alt_debug_link_info(file);
  if (!link) return std::nullopt;
  return find_separate_debug_file(file, directory, search::by_object_directory, link->name,
                                  separate_alt_debug_file_exists);
}

std::optional<std::string> qiv_follow_build_id_debuglink(qiv_file& file,
                                                         std::string_view directory) {
  const qiv_build_id* id = get_build_id(file);
  if (id == nullptr) return std::nullopt;
  return find_separate_debug_file(
      file, directory, search::by_name_alone, get_build_id_name(*id),
      [&](const std::string& path) { return check_build_id_file(path, *id); });
}

qiv_section* qiv_create_zem_debuglink_section(qiv_file& file, std::string_view debug_file) {
  // A file holds one such link, so a second call fails.
  if (qiv_get_section_by_name(file, link_section_name) != nullptr)
    return fail(qiv_error::invalid_operation);
  qiv_section* section = qiv_make_section_with_flags(
      file, link_section_name,
      QIV_SECTION_HAS_CONTENTS | QIV_SECTION_READONLY | QIV_SECTION_DEBUGGING);
  // Only the base name counts, and the debugging file is not opened until the section is filled.
  const auto size = static_cast<qiv_size>(crc_offset(util::base_name(debug_file)) + crc_size);
  if (section == nullptr || !qiv_set_section_size(*section, size)) return nullptr;
  section->alignment_power = link_alignment_power;
  return section;
}

bool qiv_fill_in_zem_debuglink_section(qiv_file& file, qiv_section& section,
                                       std::string_view debug_file) {
  const auto crc = crc_of_file(std::string{debug_file});
  if (!crc) return fail(qiv_error::system_call);
  const std::string_view name = util::base_name(debug_file);
  // The vector starts as zeros, which supply the NUL and the padding after the name.
  std::vector<uint8_t> contents(crc_offset(name) + crc_size);
  util::ByteWriter{contents}.text(name);
  file.target->_data_put_32(*crc, &contents[crc_offset(name)]);
  return qiv_set_section_contents(file, section, contents);
}

}  // namespace qiv
