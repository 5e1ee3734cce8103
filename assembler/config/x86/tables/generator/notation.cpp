// The encoding, feature and attribute columns.

#include "assembler/config/x86/tables/generator/notation.h"

#include <charconv>

#include "assembler/config/x86/tables/generator/operand_notation.h"
#include "assembler/config/x86/tables/generator/text.h"
#include "assembler/config/x86/tables/templates.h"

namespace kel::x86::generator {
namespace {

using word_table = std::map<std::string, std::string>;

constexpr uint8_t wait_opcode = 0x9b;
constexpr uint8_t mandatory_prefixes[] = {0x66, 0xf2, 0xf3};

// Words of the encoding that only stand for attributes.
const word_table encoding_words{
    {"np", ""},
    {"o16", "size=bits16"},
    {"o32", "size=bits32"},
    {"o64", "size=bits64"},
    {"w0", "vex_w=w0"},
    {"w1", "vex_w=w1"},
    {"wig", "vex_w=ignored"},
    {"/r", "modrm"},
    {"/is4", "vex_sources=three vex_vvvv=source"},
};

// What may be added to an opcode byte beside a number. A register needs no attribute.
const word_table opcode_bits{
    {"d", "direction"}, {"w", "width"}, {"mf", "float_mf suffix=sl"}, {"r", ""}, {"i", ""}};

const word_table abbreviations{
    {"lock", "is_lockable hle_prefix_ok=with_lock"},
    {"rep", "rep_prefix_ok"},
    {"bnd", "bnd_prefix_ok"},
    {"notrack", "notrack_prefix_ok"},
    {"default_size", "mnemonic_size=default_size"},
    {"ignore_size", "mnemonic_size=ignore_size"},
    {"commutative", "static_rounding"},
};

const std::map<std::string, pseudo_prefix> pseudo_prefixes{
    {"disp8", pseudo_prefix::disp8},   {"disp16", pseudo_prefix::disp16},
    {"disp32", pseudo_prefix::disp32}, {"load", pseudo_prefix::load},
    {"store", pseudo_prefix::store},   {"vex", pseudo_prefix::vex},
    {"vex3", pseudo_prefix::vex3},     {"evex", pseudo_prefix::evex},
    {"rex", pseudo_prefix::rex},       {"nooptimize", pseudo_prefix::nooptimize}};

void read_attributes(const std::string& column, form& result) {
  for (std::string word : split(column, " ")) {
    if (abbreviations.contains(word)) {
      read_attributes(abbreviations.at(word), result);
    } else if (remove_prefix(word, "suffix=")) {
      result.suffixes = word;
    } else {
      const std::vector<std::string> sides = split(word, "=");
      result.set(sides.front(), sides.size() > 1 ? sides.back() : "");
    }
  }
}

uint8_t read_hex(const std::string& digits, const form& result) {
  uint8_t value = 0;
  const char* const end = digits.data() + digits.size();
  if (digits.size() > 2 || std::from_chars(digits.data(), end, value, 16).ptr != end) {
    fail(result.place, "unknown encoding", digits);
  }
  return value;
}

// A sum such as "80+08+d+w".
uint8_t read_opcode_byte(const std::string& word, form& result) {
  int sum = 0;
  for (const std::string& term : split(word, "+")) {
    if (opcode_bits.contains(term)) {
      read_attributes(opcode_bits.at(term), result);
    } else {
      sum += read_hex(term, result);
    }
  }
  return static_cast<uint8_t>(sum);
}

// A word such as "evex.512.66.0f38.w1".
void read_vector_prefix(const std::string& word, form& result) {
  static const std::string maps[] = {"0f", "0f38", "0f3a", "xop8", "xop9", "xop10"};
  static const std::string lengths[] = {"128", "256", "512", "lig"};
  for (const std::string& field : split(word, ".")) {
    if (field == "vex" || field == "evex") {
      result.kind = field == "vex" ? encoding_kind::vex : encoding_kind::evex;
    } else if (contains(maps, field)) {
      result.map = field;
    } else if (contains(lengths, field)) {
      result.length = field;
    } else if (encoding_words.contains(field)) {
      read_attributes(encoding_words.at(field), result);
    } else {
      result.prefix = read_hex(field, result);
    }
  }
  if (result.map.empty()) fail(result.place, "no opcode map in", word);
}

// A leading byte that is a prefix counts as one only in front of an opcode.
void take_off_legacy_prefix(form& result) {
  if (result.opcode.size() < 2) return;
  const uint8_t first = result.opcode.front();
  if (first == wait_opcode) {
    result.set("fwait");
  } else if (contains(mandatory_prefixes, first)) {
    result.prefix = first;
  } else {
    return;
  }
  result.opcode.erase(result.opcode.begin());
}

// "avx/avx2" is the first at 128 bits and the second beyond.
void read_features(const std::string& column, form& result) {
  for (const std::string& word : split(column, " ")) {
    const std::vector<std::string> choices = split(word, "/");
    result.differs_by_length |= choices.size() > 1;
    result.features.insert(result.lengths.has(op::xmmword) ? choices.front() : choices.back());
  }
}

void read_encoding(const std::string& column, form& result) {
  for (std::string word : split(column, " ")) {
    if (encoding_words.contains(word)) {
      read_attributes(encoding_words.at(word), result);
    } else if (pseudo_prefixes.contains(word)) {
      result.pseudo_prefix = static_cast<uint8_t>(pseudo_prefixes.at(word));
    } else if (word.find('.') != std::string::npos) {
      read_vector_prefix(word, result);
    } else if (remove_prefix(word, "/")) {
      result.set("modrm");
      result.extension = read_hex(word, result);
    } else if (result.has("modrm")) {
      result.set("imm_ext");
      result.extension = read_opcode_byte(word, result);
    } else {
      result.opcode.push_back(read_opcode_byte(word, result));
    }
  }
  if (result.kind == encoding_kind::legacy) take_off_legacy_prefix(result);
  if (result.opcode.empty() && !result.pseudo_prefix) fail(result.place, "no opcode in", column);
}

}  // namespace

form read_form(const table_line& line, operand_bits wanted_lengths) {
  form result{.place = line.place, .mnemonic = line.mnemonic};
  read_attributes(line.attributes, result);
  read_encoding(line.encoding, result);
  read_operands(line.operands, wanted_lengths, result);
  read_features(line.features, result);
  if (result.has("sse2avx")) result.kind = encoding_kind::sse2avx;
  return result;
}

}  // namespace kel::x86::generator
