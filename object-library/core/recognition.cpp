// A recogniser builds the file's sections and private data as it goes, so the file is wiped between
// attempts. Its first state is saved, to come back to on failure. So is the first match, which is
// nearly always the only one, and then need not be recognised twice.

#include "object-library/core/recognition.h"

#include <algorithm>

#include "object-library/core/target.h"
#include "object-library/core/target_registry.h"
#include "object-library/io/file_io.h"

namespace qiv {
namespace {

// The flags that the client set, as against those that a recogniser derives from the file.
constexpr qiv_file_flags flags_kept_between_attempts{0xfd800};

// It accepts any file, and so is used only when asked for by name.
bool is_raw_binary(const qiv_target& target) { return target.name == "binary"; }

struct qiv_preserve {
  void* marker;  // in the file's pool: all that came later can be released
  qiv_format_data* format_data;
  qiv_file_flags flags;
  const qiv_arch_info* arch;
  qiv_section* first_section;
  qiv_section* last_section;
  uint32_t section_count;
  uint32_t section_id;
  qiv_hash_table section_table;
  qiv_vma start_address;
  uint32_t symbol_count;
  const qiv_build_id* build_id;
  qiv_cleanup cleanup;
};

std::optional<qiv_preserve> qiv_preserve_save(qiv_file& file, qiv_cleanup cleanup) {
  qiv_preserve saved{qiv_alloc(file, 1),
                     file.format_data,
                     file.flags,
                     file.arch,
                     file.first_section,
                     file.last_section,
                     file.section_count,
                     _qiv_next_section_id,
                     std::move(file.section_table),
                     file.start_address,
                     file.symbol_count,
                     file.build_id,
                     cleanup};
  if (saved.marker != nullptr && _qiv_init_section_table(file)) return saved;
  file.section_table = std::move(saved.section_table);
  return std::nullopt;
}

qiv_cleanup qiv_preserve_restore(qiv_file& file, std::optional<qiv_preserve>& saved) {
  qiv_release(file, saved->marker);
  file.format_data = saved->format_data;
  file.flags = saved->flags;
  file.arch = saved->arch;
  file.first_section = saved->first_section;
  file.last_section = saved->last_section;
  file.section_count = saved->section_count;
  _qiv_next_section_id = saved->section_id;
  file.section_table = std::move(saved->section_table);
  file.start_address = saved->start_address;
  file.symbol_count = saved->symbol_count;
  file.build_id = saved->build_id;
  return std::exchange(saved, std::nullopt)->cleanup;
}

// Gives up a saved state for good.
void qiv_preserve_finish(qiv_file& file, std::optional<qiv_preserve>& saved) {
  if (saved && saved->cleanup != nullptr) {
    qiv_format_data* own = std::exchange(file.format_data, saved->format_data);
    saved->cleanup(file);
    file.format_data = own;
  }
  saved.reset();
}

using TargetList = std::vector<const qiv_target*>;

class Recognition {
 public:
  Recognition(qiv_file& file, qiv_format format, std::vector<std::string_view>* candidate_names)
      : file_(file),
        format_(format),
        named_target_(file.target),
        candidate_names_(candidate_names) {}

  bool run(std::span<const qiv_target* const> targets) {
    base_ = qiv_preserve_save(file_, nullptr);
    if (!base_) return false;
    file_.format = format_;
    const bool recognised = search(targets);
    if (recognised) {
      if (file_.direction == qiv_direction::both) file_.output_started = true;
      qiv_preserve_finish(file_, first_match_);
    } else {
      run_pending_cleanup();
      qiv_preserve_finish(file_, first_match_);
      qiv_preserve_restore(file_, base_);
      file_.target = named_target_;
      file_.format = qiv_format::unknown;
    }
    return recognised;
  }

 private:
  bool search(std::span<const qiv_target* const> targets) {
    if (!file_.target_was_defaulted) {
      if (!attempt(*named_target_)) return false;
      if (pending_ != nullptr) return true;
      if (is_raw_binary(*named_target_) && format_ == qiv_format::archive) {
        return fail(qiv_error::file_not_recognized);
      }
    }
    for (const qiv_target* target : targets) {
      if (is_raw_binary(*target) || (target == named_target_ && !file_.target_was_defaulted))
        continue;
      if (!wipe() || !attempt(*target)) return false;
      if (pending_ == nullptr) continue;
      const bool partial = is_partial_match();
      if (!partial && file_.target == qiv_default_vector()) return true;
      (partial ? partial_matches_ : full_matches_).push_back(file_.target);
      if (!first_match_ && !save_first_match()) return false;
    }
    return settle();
  }

  // False when the file cannot be read at all. A match leaves its clean-up pending.
  bool attempt(const qiv_target& target) {
    file_.target = &target;
    if (!qiv_seek(file_, 0)) return false;
    qiv_set_error(qiv_error::no_error);
    pending_ = target._check_format[format_](file_);
    return true;
  }

  // An archive says little of its target unless it has a map and a first member of that target.
  bool is_partial_match() const {
    return format_ == qiv_format::archive &&
           (!file_.has_archive_map || qiv_get_error() == qiv_error::wrong_object_format);
  }

  bool save_first_match() {
    first_match_ = qiv_preserve_save(file_, pending_);
    if (!first_match_) return false;
    first_match_target_ = file_.target;
    pending_ = nullptr;
    return true;
  }

  void run_pending_cleanup() {
    if (pending_ != nullptr) std::exchange(pending_, nullptr)(file_);
  }

  // Undoes the last attempt.
  bool wipe() {
    run_pending_cleanup();
    void*& marker = first_match_ ? first_match_->marker : base_->marker;
    qiv_release(file_, marker);
    marker = qiv_alloc(file_, 1);

    _qiv_next_section_id = base_->section_id;
    file_.format_data = nullptr;
    file_.arch = &qiv_default_arch;
    file_.flags &= flags_kept_between_attempts;
    file_.start_address = base_->start_address;
    file_.symbol_count = base_->symbol_count;
    file_.build_id = base_->build_id;
    qiv_section_list_clear(file_);
    return marker != nullptr;
  }

  // The matches that remain when the rules of precedence have been applied. Where some are better
  // than others but no one is best, a caller that asks for names is given the first of the best.
  TargetList candidates() const {
    if (full_matches_.empty()) {
      const auto& partial = partial_matches_;
      const qiv_target* preferred = qiv_default_vector();
      if (std::count(partial.begin(), partial.end(), preferred) > 0) return {preferred};
      return candidate_names_ != nullptr && !partial.empty() ? TargetList{partial.front()}
                                                             : partial;
    }
    TargetList best;
    for (const qiv_target* target : full_matches_) {
      if (!best.empty() && target->match_priority < best.front()->match_priority) best.clear();
      if (best.empty() || target->match_priority == best.front()->match_priority)
        best.push_back(target);
    }
    if (candidate_names_ != nullptr && best.size() < full_matches_.size()) best.resize(1);
    return best;
  }

  bool settle() {
    run_pending_cleanup();
    if (first_match_) pending_ = qiv_preserve_restore(file_, first_match_);

    const TargetList remaining = candidates();
    if (remaining.empty()) return fail(qiv_error::file_not_recognized);
    if (remaining.size() == 1) return adopt(*remaining.front());
    if (candidate_names_ != nullptr) {
      for (const qiv_target* target : remaining) candidate_names_->push_back(target->name);
    }
    return fail(qiv_error::file_ambiguously_recognized);
  }

  bool adopt(const qiv_target& target) {
    file_.target = &target;
    if (&target == first_match_target_) return true;
    if (!wipe() || !attempt(target)) return false;
    if (!qiv_assert(pending_ != nullptr)) return fail(qiv_error::file_not_recognized);
    return true;
  }

  qiv_file& file_;
  qiv_format format_;
  const qiv_target* named_target_;
  std::vector<std::string_view>* candidate_names_;
  std::optional<qiv_preserve> base_;
  std::optional<qiv_preserve> first_match_;
  const qiv_target* first_match_target_ = nullptr;
  qiv_cleanup pending_ = nullptr;
  TargetList full_matches_;
  TargetList partial_matches_;
};

}  // namespace

bool _qiv_check_format_among(std::span<const qiv_target* const> targets, qiv_file& file,
                             qiv_format format, std::vector<std::string_view>* candidates) {
  if (candidates != nullptr) candidates->clear();
  if (!file.readable() || format > qiv_format::core) return fail(qiv_error::invalid_operation);
  if (file.format != qiv_format::unknown) return file.format == format;
  return Recognition{file, format, candidates}.run(targets);
}

bool qiv_check_format_matches(qiv_file& file, qiv_format format,
                              std::vector<std::string_view>* candidates) {
  return _qiv_check_format_among(qiv_recognised_vectors(), file, format, candidates);
}

bool qiv_check_format(qiv_file& file, qiv_format format) {
  return qiv_check_format_matches(file, format, nullptr);
}

bool qiv_set_format(qiv_file& file, qiv_format format) {
  if (file.readable() || file.target == nullptr || format > qiv_format::core) {
    return fail(qiv_error::invalid_operation);
  }
  if (file.format != qiv_format::unknown) return file.format == format;
  file.format = format;
  if (file.target->_set_format[format](file)) return true;
  file.format = qiv_format::unknown;
  return false;
}

std::string_view qiv_format_string(qiv_format format) {
  constexpr std::string_view names[] = {"unknown", "object", "archive", "core"};
  return format <= qiv_format::core ? names[static_cast<size_t>(format)] : "invalid";
}

}  // namespace qiv
