// Archives for tests: spelt out byte by byte, or written and listed through the library.

#pragma once

#include <gtest/gtest.h>

#include "object-library/archive/slots.h"
#include "object-library/core/recognition.h"
#include "object-library/io/file_io.h"
#include "tests/support/objects.h"
#include "utility-library/file_names.h"

namespace qiv {

using tests::Lines;

// COFF objects in archives of the other style.
inline const qiv_target& bsd_target() {
  // One object for the whole run, so pointers to it stay valid and can be compared.
  static const qiv_target target = with_bsd_archives(tests::target_named("pe-i386"));
  return target;
}

// 16 + 32 + 10 bytes and the two closing ones make the 60 of an ar header. The default stamp fills
// its 32 exactly: date 12, owner 6, group 6, mode 8. A longer name or stamp is not cut and would
// shift the fields behind it.
inline std::string header(std::string_view name, std::string_view size,
                          std::string_view stamp = "0           0     0     644") {
  return util::format("%-16s%-32s%-10s`\n", name, stamp, size);
}

// The size field counts the data alone. The newline after an odd length keeps the next header on
// an even offset: "odd" is listed as 3 and takes 4.
inline std::string member(std::string_view name, const std::string& data,
                          std::string_view stamp = "0           0     0     644") {
  return header(name, std::to_string(data.size()), stamp) + data + (data.size() % 2 ? "\n" : "");
}

inline std::string object_defining(const Lines& names) {
  tests::ObjectSpec spec{.sections = {{.name = ".data", .contents = "data"}}};
  for (const std::string& name : names) spec.symbols.push_back({name, ".data"});
  return tests::build_object(spec);
}

// For members only, since the length comes from the parsed header. A failed read is reported and
// leaves NUL bytes.
inline std::string contents_of(qiv_file& file) {
  std::string bytes(file.member_data->parsed_size, '\0');
  EXPECT_TRUE(qiv_read_at(file, 0, {reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()}));
  return bytes;
}

// Throws because ASSERT cannot be used in a function that returns a value; the exception fails the
// test before anyone uses the file.
inline OwnedFile as_archive(OwnedFile file) {
  if (file == nullptr || !qiv_check_format(*file, qiv_format::archive)) {
    throw std::runtime_error{qiv_errmsg(qiv_get_error())};
  }
  return file;
}

inline OwnedFile open_archive(std::string bytes, const qiv_target* target = nullptr) {
  return as_archive(tests::open_bytes(std::move(bytes), target));
}

// As far as they can be opened; the library's error tells what ended the walk.
inline std::vector<qiv_file*> members_of(qiv_file& archive) {
  // A null result ends the walk both at the end of the archive and on damage, so the error has to
  // be read before another library call replaces it.
  std::vector<qiv_file*> members;
  for (qiv_file* next = nullptr; (next = qiv_openr_next_archived_file(archive, next));) {
    members.push_back(next);
  }
  return members;
}

// "name=contents" for each member.
inline Lines list_members(qiv_file& archive) {
  Lines lines;
  // The walk is finished and its error checked before any contents are read, as reading could set
  // an error of its own.
  const std::vector<qiv_file*> members = members_of(archive);
  EXPECT_EQ(qiv_get_error(), qiv_error::no_more_archived_files);
  for (qiv_file* file : members) lines.push_back(file->name + "=" + contents_of(*file));
  return lines;
}

// "symbol in member" for each entry of the map.
inline Lines list_map(qiv_file& archive) {
  Lines lines;
  for (auto at = qiv_get_next_mapent(archive, {}); at;
       at = qiv_get_next_mapent(archive, at->index)) {
    // The member may fail to open when the map is damaged, and then "nothing" stands in for its
    // name.
    const qiv_file* file = archive.target->_get_elt_at_index(archive, at->index);
    lines.push_back(util::format("%s in %s", at->symbol->name,
                                 file != nullptr ? util::base_name(file->name) : "nothing"));
  }
  return lines;
}

struct ArchiveOptions {
  const qiv_target* target = nullptr;
  qiv_file_flags flags = QIV_FILE_DETERMINISTIC;
  bool map = true;
  bool thin = false;
};

inline bool write_archive(const std::string& path, const std::vector<qiv_file*>& members,
                          const ArchiveOptions& options = {}) {
  OwnedFile archive{qiv_openw(path, "pe-i386")};
  if (options.target != nullptr) archive->target = options.target;
  if (!qiv_set_format(*archive, qiv_format::archive)) return false;
  archive->flags |= options.flags;
  archive->has_archive_map = options.map;
  archive->thin_archive = options.thin;
  // Going backwards and putting each file at the head gives the order of the vector. The links are
  // in the files themselves, so a file can be in one list at a time, and a later call links it
  // anew.
  for (auto last = members.rbegin(); last != members.rend(); ++last) {
    (*last)->next_member = archive->first_member;
    qiv_set_archive_head(*archive, *last);
  }
  // Failures in closing the archive count as failures to write it.
  return qiv_close(std::move(archive));
}

class ArchiveTest : public testing::Test {
 protected:
  // A file on disk, open for reading.
  qiv_file* input(const std::string& name, const std::string& contents) {
    // The vector owns the file until the test ends. The returned pointer survives growth of the
    // vector, which moves the owners and not the files.
    return inputs_.emplace_back(qiv_openr(scratch.write(name, contents))).get();
  }

  std::string archive_of(const std::vector<qiv_file*>& members,
                         const ArchiveOptions& options = {}) {
    // Each call overwrites the same out.a, which tests can open again by that name.
    EXPECT_TRUE(write_archive(scratch.path("out.a"), members, options));
    return scratch.read("out.a");
  }

  OwnedFile open(const std::string& name) {
    return as_archive(OwnedFile{qiv_openr(scratch.path(name))});
  }

  // Declared before inputs_ and so destroyed after it: the inputs are closed while scratch still
  // exists.
  tests::Scratch scratch;

 private:
  std::vector<OwnedFile> inputs_;
};

}  // namespace qiv
