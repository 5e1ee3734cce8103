// Thousands of templates share a few hundred sets of attributes and features. Each set is defined
// once and named in the rows, which keeps the output quick to compile.

#include "assembler/config/x86/tables/generator/table_writer.h"

#include <limits>
#include <tuple>

#include "assembler/config/x86/tables/generator/text.h"
#include "assembler/config/x86/tables/mnemonic_index.h"
#include "utility-library/hash_functions.h"

namespace kel::x86::generator {
namespace {

using std::to_string;

// Constants of one type, each defined on first use under the place that needed it.
class ConstantPool {
 public:
  explicit ConstantPool(std::string type) : type_(std::move(type)) {}

  std::string name_of(const std::string& value, const std::string& place) {
    const auto [entry, is_new] = names_.emplace(value, type_ + "_" + to_string(names_.size()));
    if (is_new) {
      definitions_ += "constexpr " + type_ + " " + entry->second + " = " + value + ";  // ";
      definitions_ += place.substr(place.rfind('/') + 1) + "\n";
    }
    return entry->second;
  }

  const std::string& definitions() const { return definitions_; }

 private:
  std::string type_;
  std::map<std::string, std::string> names_;
  std::string definitions_;
};

std::string attribute_value(const std::string& name, const std::string& value) {
  if (value.empty()) return "true";
  return name == "disp8_shift" ? value : "decltype(m." + name + ")::" + value;
}

std::string modifier_value(const form& subject) {
  static const std::map<char, std::string> suffix_names{{'b', "b"}, {'w', "w"}, {'l', "l"},
                                                        {'s', "s"}, {'q', "q"}, {'t', "ld"}};
  std::string text = "[] { opcode_modifier m; m.refused_suffixes = suffix_set{}";
  for (const auto& [letter, name] : suffix_names) {
    if (!contains(*subject.suffixes, letter)) text += " | no_" + name + "_suffix";
  }
  for (const auto& [name, value] : subject.attributes) {
    text += "; m." + name + " = " + attribute_value(name, value);
  }
  return text + "; return m; }()";
}

std::string features_value(const form& subject) {
  std::string text = "cpu_flags{}";
  for (const std::string& feature : subject.features) text += " | cpu_feature::" + feature;
  return text;
}

std::string operand_value(const operand& each) {
  operand_type type = each.reg | each.constant;
  if (each.memory) {
    type.set(op::base_index | op::any_disp.without(op::disp64) | each.memory_sizes | each.element);
    type.set(op::unspecified, !each.size_required);
  }
  return "operand_type{" + to_string(type.word()) + "U}";
}

uint32_t base_opcode_of(const form& subject) {
  if (subject.pseudo_prefix) return *subject.pseudo_prefix;
  uint32_t opcode = subject.kind == encoding_kind::legacy ? 0 : subject.prefix;
  for (const uint8_t byte : subject.opcode) opcode = opcode << 8 | byte;
  return opcode;
}

class TableWriter {
 public:
  // The forms of a mnemonic must come one after the other.
  void add(const form& subject) {
    if (subject.mnemonic != mnemonic_) start_mnemonic(subject);
    ++slot_->template_count;
    ++row_count_;
    rows_ += "{" + to_string(name_offset_) + ", " + to_string(mnemonic_.size()) + ", ";
    rows_ += to_string(base_opcode_of(subject)) + ", ";
    rows_ += to_string(subject.extension ? *subject.extension : no_extension) + ", ";
    rows_ += to_string(subject.opcode.size()) + ", " + to_string(subject.operands.size()) + ", ";
    rows_ += modifiers_.name_of(modifier_value(subject), subject.place) + ", ";
    rows_ += features_.name_of(features_value(subject), subject.place) + ", {";
    for (const operand& each : subject.operands) {
      rows_ += operands_.name_of(operand_value(each), subject.place) + ", ";
    }
    rows_ += "}},  // " + mnemonic_ + "\n";
  }

  std::string source() const {
    std::string text =
        "// Generated from the instruction tables. Do not edit.\n\n"
        "#include \"assembler/config/x86/tables/mnemonic_index.h\"\n\n"
        "namespace kel::x86 {\n\n";
    text += modifiers_.definitions() + features_.definitions() + operands_.definitions();
    text += "\nconstinit const char mnemonic_text[] =\n" + names_ + ";\n";
    text += "\nconstinit const insn_template template_table[] = {\n" + rows_ + "};\n";
    text += "constinit const size_t template_count = " + to_string(row_count_) + ";\n";
    text += "\nconstinit const mnemonic_slot mnemonic_index[mnemonic_index_size] = {\n";
    for (const mnemonic_slot& slot : index_) {
      text += "{" + to_string(slot.hash) + ", " + to_string(slot.first_template) + ", " +
              to_string(slot.template_count) + "},\n";
    }
    text += "};\nconstinit const uint32_t mnemonic_count = " + to_string(mnemonic_count_) + ";\n";
    return text + "\n}  // namespace kel::x86\n";
  }

 private:
  void start_mnemonic(const form& first) {
    if (++mnemonic_count_ == mnemonic_index_size ||
        row_count_ > std::numeric_limits<uint16_t>::max()) {
      fail(first.place, "no room in the index for", first.mnemonic);
    }
    name_offset_ += mnemonic_.size();
    mnemonic_ = first.mnemonic;
    names_ += "\"" + mnemonic_ + "\"\n";
    const uint32_t hash = util::hash_string(mnemonic_);
    size_t at = first_mnemonic_slot(hash);
    while (index_[at].template_count != 0) at = next_mnemonic_slot(at);
    slot_ = &(index_[at] = {hash, static_cast<uint16_t>(row_count_), 0});
  }

  ConstantPool modifiers_{"opcode_modifier"};
  ConstantPool features_{"cpu_flags"};
  ConstantPool operands_{"operand_type"};
  std::string names_;
  std::string rows_;
  std::vector<mnemonic_slot> index_{mnemonic_index_size};
  size_t row_count_ = 0;
  size_t mnemonic_count_ = 0;

  std::string mnemonic_;  // the one being written
  size_t name_offset_ = 0;
  mnemonic_slot* slot_ = nullptr;
};

}  // namespace

// The short mnemonics, which are the common ones, go first: they get the first choice of a slot in
// the index, and their templates share a few pages.
std::string table_source(std::vector<form> forms) {
  std::stable_sort(forms.begin(), forms.end(), [](const form& a, const form& b) {
    return std::forward_as_tuple(a.mnemonic.size(), a.mnemonic, a.kind) <
           std::forward_as_tuple(b.mnemonic.size(), b.mnemonic, b.kind);
  });
  TableWriter writer;
  for (const form& each : forms) writer.add(each);
  return writer.source();
}

}  // namespace kel::x86::generator
