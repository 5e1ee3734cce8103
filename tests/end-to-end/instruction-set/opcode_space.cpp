/*
 * Puts every opcode behind a range of leading bytes, asks the decoder about each result and keeps
 * the first encoding of each shape. A fresh walk serves one space and one mode: the function for
 * the space loops over the prefix fields, and each candidate passes through one filter that adds
 * to the list. The shapes seen are remembered for the whole walk, so the order of the loops
 * decides which encoding stands for a form.
 */
#include "tests/end-to-end/instruction-set/opcode_space.h"

#include <set>

namespace tests {
namespace {

// Whatever follows the ModRM byte: the SIB byte of [ebx+esi*2], a displacement, and immediates. Any
// of them may turn out to be an immediate that names a register, so each names the unused 7 or 6.
const std::string tail_32 = from_hex("73 72 71 63 64 65 66 67 68");
// 16-bit addressing has no SIB byte, so the tail starts at the displacement. It is cut from
// tail_32, which has to be defined first.
const std::string tail_16 = tail_32.substr(1);

constexpr int vvvv_unused = 0xf << 3;
// The field holds the register inverted: 4 becomes 1011 in binary, which makes 0x58 in place. All
// ones, 0x78, therefore means no register.
constexpr int vvvv_register_4 = (~4 & 0xf) << 3;

std::string bytes_of(std::initializer_list<int> values) { return {values.begin(), values.end()}; }

class Walk {
 public:
  explicit Walk(Mode mode) : mode_(mode) {}

  // Tries every opcode behind `lead`. The first ModRM byte to give a shape stands for it, and the
  // first to be tried names the registers 2 and 1.
  void try_opcodes(const std::string& lead, std::initializer_list<int> register_operands) {
    const bool wide = mode_ == Mode::code32;
    // Both mean an 8-bit displacement: 0x44 with a SIB byte, 0x41 with [bx+di].
    const int memory = wide ? 0x44 : 0x41;
    std::string bytes = lead + "??" + (wide ? tail_32 : tail_16);
    char* const opcode = &bytes[lead.size()];
    for (int code = 0; code < 256; ++code) {
      opcode[0] = static_cast<char>(code);
      for (const int digit : {2, 0, 1, 3, 4, 5, 6, 7}) {
        for (const int rm : register_operands) {
          // Digit 2 and rm 1 give 0xd1. The other digits matter where that field extends the
          // opcode.
          opcode[1] = static_cast<char>(0xc0 | digit << 3 | rm);
          try_bytes(bytes, lead.size());
        }
        opcode[1] = static_cast<char>(memory | digit << 3);
        try_bytes(bytes, lead.size());
      }
    }
  }

  // Here the opcode is the last byte, behind the operands, where try_opcodes cannot vary it.
  void try_3dnow() {
    for (int code = 0; code < 256; ++code) {
      try_bytes(bytes_of({0x0f, 0x0f, 0xca, code}), 1);
      try_bytes(bytes_of({0x0f, 0x0f, 0x4b, 0x72, code}), 1);
    }
  }

  std::vector<std::string> take() { return std::move(found_); }

 private:
  void try_bytes(std::string_view bytes, size_t lead_size) {
    const size_t length = instruction_length(bytes, mode_);
    // The length comes first because the code after it, is_escape included, dereferences what
    // decode returns.
    if (length == 0 || is_escape(bytes, lead_size)) return;
    const Decoded decoded = *decode(bytes, mode_);
    // Has to precede the insertion, or a rejected encoding would claim the shape for itself.
    if (decoded.has_idle_prefix || decoded.is_half_precision) return;
    if (!shapes_.insert(decoded.shape).second) return;
    found_.emplace_back(bytes.substr(0, length));
    add_predicates(decoded);
  }

  // Whether what was tried as an opcode is a prefix, or leads into another map.
  bool is_escape(std::string_view bytes, size_t lead_size) const {
    static const std::string prefixes = from_hex("0f 26 2e 36 3e 64 65 66 67 f0 f2 f3");
    const std::string_view lead = bytes.substr(0, lead_size);
    const char opcode = bytes[lead_size];
    // Skipping the leading 0f leaves the true prefixes. An empty lead passes too, since the opcode
    // then also stands in the one-byte map.
    if (lead.find_first_not_of(prefixes.c_str() + 1) == std::string_view::npos) {
      return prefixes.find(opcode) != std::string::npos || !decode(bytes, mode_)->is_legacy;
    }
    return lead.ends_with('\x0f') && (opcode == 0x38 || opcode == 0x3a);
  }

  // The immediate of a vector comparison is spelled in its mnemonic.
  void add_predicates(const Decoded& decoded) {
    const bool has_predicate =
        decoded.mnemonic.starts_with("cmp") || decoded.mnemonic.starts_with("vcmp") ||
        decoded.mnemonic.starts_with("vpcom") || decoded.mnemonic.starts_with("vpcmp");
    // Six characters are ", 0x" and two digits, as in ", 0x64".
    const bool ends_in_immediate = decoded.text.rfind(", 0x") == decoded.text.size() - 6;
    if (!has_predicate || !ends_in_immediate || decoded.text.find("mm") == std::string::npos)
      return;
    // A copy of the encoding just added, whose last byte is the immediate. The original stays in
    // the list beside its 8 or 32 variants.
    std::string bytes = found_.back();
    for (char predicate = 0; predicate < (decoded.mnemonic.starts_with("vcmp") ? 32 : 8);
         ++predicate) {
      bytes.back() = predicate;
      found_.push_back(bytes);
    }
  }

  Mode mode_;
  std::set<std::string> shapes_;
  std::vector<std::string> found_;
};

void walk_legacy(Walk& walk) {
  const auto try_lead = [&walk](const std::string& lead) {
    walk.try_opcodes(from_hex(lead), {1, 0, 2, 3, 4, 5, 6, 7});
  };
  // The empty prefix goes first, so a prefixed encoding is kept only for a shape that the plain
  // ones lack.
  for (const std::string prefix : {"", "66", "f2", "f3", "f0", "67"}) {
    for (const char* escape : {"", "0f", "0f 38", "0f 3a"}) try_lead(prefix + escape);
  }
  // Where an operand-size prefix can stand beside a mandatory one.
  try_lead("66 f3 0f");
  try_lead("66 f2 0f 38");
  walk.try_3dnow();
}

void walk_vex(Walk& walk, int lead, int first_map) {
  for (int map = first_map; map < first_map + 3; ++map) {
    for (const int w : {0, 0x80}) {
      // Register 4 differs from the 2 and 1 in the ModRM byte. Instructions without this operand
      // decode only with the unused value.
      for (const int vvvv : {vvvv_register_4, vvvv_unused}) {
        for (int length_and_prefix = 0; length_and_prefix < 8; ++length_and_prefix) {
          // The low two bits are the mandatory prefix and the next is the length: map 1 with W 0,
          // register 4 and the value 1 gives c4 e1 59.
          walk.try_opcodes(bytes_of({lead, 0xe0 | map, w | vvvv | length_and_prefix}), {1});
        }
      }
    }
  }
}

void walk_evex(Walk& walk, int map) {
  constexpr int mask_3 = 0x03;
  constexpr int zeroing = 0x80;
  for (const int w : {0, 0x80}) {
    for (const int vvvv : {vvvv_register_4, vvvv_unused}) {
      for (int prefix = 0; prefix < 4; ++prefix) {
        // The lowest bit is broadcast or rounding, the upper two the length: 5 means 512 bits with
        // that bit set.
        for (int length_and_b = 0; length_and_b < 8; ++length_and_b) {
          for (const int masking : {0, mask_3, mask_3 | zeroing}) {
            walk.try_opcodes(bytes_of({0x62, 0xf0 | map, w | vvvv | 0x04 | prefix,
                                       length_and_b << 4 | 0x08 | masking}),
                             {1});
          }
        }
      }
    }
  }
}

}  // namespace

std::vector<std::string> encodings_in(Space space, Mode mode) {
  Walk walk{mode};
  switch (space) {
    case Space::legacy: walk_legacy(walk); break;
    case Space::vex: walk_vex(walk, 0xc4, 1); break;
    case Space::xop: walk_vex(walk, 0x8f, 8); break;
    case Space::evex_0f: walk_evex(walk, 1); break;
    case Space::evex_0f38: walk_evex(walk, 2); break;
    case Space::evex_0f3a: walk_evex(walk, 3); break;
  }
  return walk.take();
}

}  // namespace tests
