// The files that a run writes: the object, the listing and the dependency file. Each is written
// under a temporary name beside it and renamed into place only at the end of a run that keeps it,
// so that until then the old file stays as it was. An input that is also an output can thus still
// be read, and an interrupted run leaves neither a partial file nor a temporary one. The new file
// has the permission bits of the one that it replaces. Where an existing file cannot be replaced,
// as in a directory that the user may not write, or another's file in a directory where everyone
// may, its bytes are written into it at the end instead, from a temporary file made elsewhere.
// The object is written with seeks, so for a device or a pipe it is made in such a temporary file
// too and copied in one forward pass; and it replaces its old file last, so that an interrupted run
// never leaves a new object beside an old listing or dependency file, which a build tool would
// then take as current.

#pragma once

#include <sys/types.h>

#include <span>
#include <string>
#include <string_view>

namespace kel {

// The object, and the files that describe it.
enum class output_role { object, companion };

class StagedOutput {
 public:
  explicit StagedOutput(output_role role) : role_(role) {}

  // Chooses where the bytes for `name` go. A companion goes directly to a device, a pipe or the
  // name "-"; a name that is a link replaces the file that it leads to, made if need be, and not
  // the link. False, with the reason in errno, when no file can be made there.
  bool open(const char* name);

  output_role role() const { return role_; }
  bool is_open() const { return !name_.empty(); }
  const char* name() const { return name_.c_str(); }
  const char* written_name() const { return is_direct() ? name() : temporary_.c_str(); }
  // The file that the name leads to, which is what a run that fails is to remove. Empty for an
  // output that is written directly.
  const std::string& replaced_name() const { return place_; }

  // An open output that is not discarded is renamed into place by `keep_staged_outputs`.
  void discard();

 private:
  friend bool keep_staged_output(StagedOutput& output);
  bool is_direct() const { return temporary_.empty(); }
  bool open_copied_to_device(const char* name);

  output_role role_;
  std::string name_;  // empty when closed
  std::string temporary_;
  std::string place_;  // what is replaced: the file that the name leads to, through any link
  mode_t permissions_ = 0;
  bool in_place_ = false;   // the temporary file lies elsewhere, and is copied into `place_`
  bool to_device_ = false;  // the temporary file is copied to the device or pipe `name_`
};

// Remembers a file that the run reads, so that no output replaces it. The empty name is standard
// input.
void note_file_read(std::string_view name);

// Before anything is written: it is fatal when an output is one of the inputs, or two outputs are
// one file. The names of outputs may be null, for those that are not asked for.
void check_outputs_distinct(std::span<const char* const> outputs,
                            std::span<const char* const> input_files);

// Renames every open output into place, the object last. It is fatal when one of them is a file
// the run has read, or cannot be renamed; that file is then left as it was.
void keep_staged_outputs();

}  // namespace kel
