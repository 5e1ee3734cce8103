/*
 * Turns machine code into comparable descriptions and text, and source lines into machine code,
 * for tests of the instruction set. Zydis decodes single encodings into lengths, texts and two
 * fingerprints, while llvm-objdump lists whole object files. To handle many lines in one run of
 * the assembler, each line gets a numbered label, and the label addresses later tell which bytes
 * or listed instructions belong to which line. The decoders, formatters and the mnemonic list are
 * built on first use and then shared for the rest of the run.
 */
#include "tests/end-to-end/instruction-set/decoding.h"

#include <Zydis/Zydis.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace tests {
namespace {

// The reference stays valid, since both decoders are static. WBNOINVD is switched on explicitly so
// that its encoding is decoded under that name.
const ZydisDecoder& decoder_for(Mode mode) {
  const auto make = [](ZydisMachineMode machine, ZydisStackWidth stack) {
    ZydisDecoder decoder;
    ZydisDecoderInit(&decoder, machine, stack);
    ZydisDecoderEnableMode(&decoder, ZYDIS_DECODER_MODE_WBNOINVD, ZYAN_TRUE);
    return decoder;
  };
  static const ZydisDecoder narrow = make(ZYDIS_MACHINE_MODE_LEGACY_16, ZYDIS_STACK_WIDTH_16);
  static const ZydisDecoder wide = make(ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
  return mode == Mode::code16 ? narrow : wide;
}

// Keeps the operands beside the instruction they belong to, so that one object can be passed
// around and copied whole.
struct Instruction : ZydisDecodedInstruction {
  ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
};

// The Intel text spells out sizes and segments, so that encodings which differ in these don't read
// alike; the AT&T text keeps the formatter's shorter form.
ZydisFormatter make_formatter(ZydisFormatterStyle style) {
  ZydisFormatter formatter;
  ZydisFormatterInit(&formatter, style);
  const bool intel = style == ZYDIS_FORMATTER_STYLE_INTEL;
  ZydisFormatterSetProperty(&formatter, ZYDIS_FORMATTER_PROP_FORCE_SIZE, intel);
  ZydisFormatterSetProperty(&formatter, ZYDIS_FORMATTER_PROP_FORCE_SEGMENT, intel);
  ZydisFormatterSetProperty(&formatter, ZYDIS_FORMATTER_PROP_HEX_UPPERCASE, ZYAN_FALSE);
  return formatter;
}

std::string text_of(const Instruction& instruction, Syntax syntax = Syntax::intel) {
  static const ZydisFormatter intel = make_formatter(ZYDIS_FORMATTER_STYLE_INTEL);
  static const ZydisFormatter att = make_formatter(ZYDIS_FORMATTER_STYLE_ATT);
  char text[256] = {};
  // The address 0 makes the formatter print a branch target as if the instruction stood at 0.
  ZydisFormatterFormatInstruction(syntax == Syntax::att ? &att : &intel, &instruction,
                                  instruction.operands, instruction.operand_count_visible, text,
                                  sizeof text, 0, nullptr);
  return text;
}

// The text leaves out the operands that are implied, whose size a prefix may change.
std::string meaning_of(Instruction instruction) {
  ZydisDecodedOperand* const operands = instruction.operands;
  // Exchanging two registers means the same in either order, so the lower one is put first. The
  // instruction was passed by value, and the caller's operands keep their order.
  if (instruction.mnemonic == ZYDIS_MNEMONIC_XCHG && operands[0].type == operands[1].type &&
      operands[0].reg.value > operands[1].reg.value) {
    std::swap(operands[0], operands[1]);
  }
  // For a NOP the operand's size is all that counts, not which register or address it names.
  if (instruction.mnemonic == ZYDIS_MNEMONIC_NOP) return "nop " + std::to_string(operands[0].size);
  std::string meaning = text_of(instruction);
  // The hidden operands follow the visible ones in the array. Hidden registers are added for
  // legacy encodings alone, hidden memory operands for all, with segment, base and size in bits.
  for (int i = instruction.operand_count_visible; i < instruction.operand_count; ++i) {
    const ZydisDecodedOperand& operand = operands[i];
    if (operand.type == ZYDIS_OPERAND_TYPE_MEMORY) {
      meaning += std::string{" ["} + ZydisRegisterGetString(operand.mem.segment) + ":" +
                 ZydisRegisterGetString(operand.mem.base) + "]" + std::to_string(operand.size);
    } else if (operand.type == ZYDIS_OPERAND_TYPE_REGISTER &&
               instruction.encoding == ZYDIS_INSTRUCTION_ENCODING_LEGACY) {
      meaning += std::string{" "} + ZydisRegisterGetString(operand.reg.value);
    }
  }
  if (operands[0].type == ZYDIS_OPERAND_TYPE_MEMORY)
    meaning += " " + std::to_string(operands[0].size);
  return meaning;
}

// Builds a key from numbers that describe the form of an instruction. Of a register or index it
// takes the class, and it leaves out the values of displacements and immediates, so encodings that
// differ only in these get the same key.
std::string shape_of(const Instruction& instruction) {
  std::string shape;
  const auto add = [&shape](auto value) { shape += std::to_string(value) + " "; };
  add(instruction.mnemonic);
  add(instruction.encoding);
  add(instruction.opcode_map);
  add(instruction.opcode);
  add(instruction.attributes);
  add(instruction.avx.mask.mode);
  add(instruction.avx.broadcast.mode);
  add(instruction.avx.rounding.mode);
  add(instruction.avx.has_sae);
  for (int i = 0; i < instruction.operand_count; ++i) {
    const ZydisDecodedOperand& operand = instruction.operands[i];
    add(operand.type);
    add(operand.encoding);
    add(operand.size);
    if (operand.type == ZYDIS_OPERAND_TYPE_REGISTER) add(ZydisRegisterGetClass(operand.reg.value));
    if (operand.type == ZYDIS_OPERAND_TYPE_MEMORY) add(ZydisRegisterGetClass(operand.mem.index));
  }
  return shape;
}

struct ListedInstruction {
  size_t address = 0;
  std::string text;
};

std::vector<ListedInstruction> run_objdump(const std::string& object_file, Mode mode,
                                           Syntax syntax) {
  const Scratch scratch;
  // The z option makes objdump list runs of zero bytes too, which it would otherwise skip and so
  // lose instructions.
  Command command{"llvm-objdump", "-dz", "--no-show-raw-insn", scratch.write("x.o", object_file)};
  if (syntax == Syntax::intel) command.push_back("--x86-asm-syntax=intel");
  if (mode == Mode::code16) command.push_back("--triple=i386-unknown-unknown-code16");
  std::vector<ListedInstruction> listing;
  for (const std::string& line : split_lines(run_tool(command))) {
    const size_t colon = line.find(':');
    // Instruction lines start with a blank and have a colon behind the address. Headings and label
    // lines fail the first test, and a colon that comes after a # belongs to a comment.
    if (!line.starts_with(' ') || colon == std::string::npos || line.find('#') < colon) continue;
    const std::string_view text = std::string_view{line}.substr(colon + 1);
    // stoul reads the hexadecimal address and stops at the colon. The text ends before a comment
    // or a symbol in angle brackets, so "<unknown>" becomes empty, which spell relies on.
    listing.push_back({std::stoul(line, nullptr, 16),
                       with_single_blanks(text.substr(0, text.find_first_of("#<")))});
  }
  return listing;
}

// llvm-objdump gives the target of a branch as an address, where the source needs a distance.
std::string with_relative_target(const std::string& text, size_t address) {
  const size_t target = text.rfind(" 0x");
  if (target == std::string::npos) return text;
  const auto distance =
      static_cast<int32_t>(std::stoul(text.substr(target), nullptr, 16) - address);
  return text.substr(0, target) + " .+" + std::to_string(distance);
}

// The text is exactly one line, and assemble_each counts on that when it turns line numbers into
// indexes.
std::string preamble(Mode mode, Syntax syntax) {
  return std::string{mode == Mode::code16 ? ".code16" : ".code32"} +
         (syntax == Syntax::intel ? "; .intel_syntax noprefix\n" : "\n");
}

// Each line gets a label, whose value tells where its bytes start.
Assembly assemble_labelled(const Lines& lines, std::string source, const Command& options) {
  for (size_t i = 0; i < lines.size(); ++i) {
    source += "_" + std::to_string(i) + ": " + lines[i] + "\n";
  }
  // One more label closes the last line, so line i always spans from label i to label i + 1.
  return assemble(source + "_" + std::to_string(lines.size()) + ":", options);
}

std::vector<size_t> label_addresses(const Assembly& assembly, size_t line_count) {
  std::vector<size_t> addresses(line_count + 1);
  for (const ObjectSymbol& symbol : assembly.symbols) {
    // A symbol that starts with an underscore must go on with a number no greater than the line
    // count, or stoul or at() throws; the lines must not define others of that kind.
    if (symbol.name.starts_with('_'))
      addresses.at(std::stoul(symbol.name.substr(1))) = symbol.value;
  }
  return addresses;
}

}  // namespace

// Decodes without operands, which is enough for the length. Bytes that are no instruction give 0.
size_t instruction_length(std::string_view bytes, Mode mode) {
  ZydisDecodedInstruction instruction;
  const ZyanStatus status = ZydisDecoderDecodeInstruction(&decoder_for(mode), nullptr, bytes.data(),
                                                          bytes.size(), &instruction);
  return ZYAN_SUCCESS(status) ? instruction.length : 0;
}

std::optional<Decoded> decode(std::string_view bytes, Mode mode) {
  Instruction instruction{};
  if (ZYAN_FAILED(ZydisDecoderDecodeFull(&decoder_for(mode), bytes.data(), bytes.size(),
                                         &instruction, instruction.operands))) {
    return std::nullopt;
  }
  const auto* const prefixes = instruction.raw.prefixes;
  // 3DNow! instructions count as legacy here, though Zydis gives them an encoding of their own. An
  // idle prefix is one that the decoder marks as ignored.
  return Decoded{.length = instruction.length,
                 .mnemonic = ZydisMnemonicGetString(instruction.mnemonic),
                 .text = text_of(instruction),
                 .att_text = text_of(instruction, Syntax::att),
                 .meaning = meaning_of(instruction),
                 .shape = shape_of(instruction),
                 .is_legacy = instruction.encoding == ZYDIS_INSTRUCTION_ENCODING_LEGACY ||
                              instruction.encoding == ZYDIS_INSTRUCTION_ENCODING_3DNOW,
                 .is_half_precision =
                     std::strstr(ZydisISASetGetString(instruction.meta.isa_set), "FP16") != nullptr,
                 .has_idle_prefix = std::any_of(
                     prefixes, prefixes + instruction.raw.prefix_count,
                     [](const auto& prefix) { return prefix.type == ZYDIS_PREFIX_TYPE_IGNORED; })};
}

Lines disassemble(const std::string& object_file) {
  Lines lines;
  for (const ListedInstruction& each : run_objdump(object_file, Mode::code32, Syntax::att)) {
    lines.push_back(each.text);
  }
  return lines;
}

Lines spell(const std::vector<std::string>& encodings, Mode mode, Syntax syntax) {
  Lines data;
  for (const std::string& bytes : encodings) {
    std::string line = ".byte ";
    // The cast comes first because char may be signed: the byte 0xff must be written as 255, not
    // as -1.
    for (const char byte : bytes) line += std::to_string(static_cast<uint8_t>(byte)) + ",";
    data.push_back(line.substr(0, line.size() - 1));
  }
  // Plain bytes assemble alike in both modes, so the mode matters only to objdump below.
  const Assembly assembly = assemble_labelled(data, "", {});
  const std::vector<size_t> starts = label_addresses(assembly, data.size());

  // A prefix may be listed as an instruction of its own.
  Lines lines(encodings.size());
  std::vector<bool> unknown(encodings.size());
  for (const auto& [address, text] : run_objdump(assembly.file, mode, syntax)) {
    // Finds the last label at or below the address: with starts 0, 2 and 5, an instruction at 3
    // belongs to encoding 1. Address 5 gives 2, the number of encodings, and whatever is listed
    // from there on is not ours.
    const size_t i = std::upper_bound(starts.begin(), starts.end(), address) - starts.begin() - 1;
    if (i == encodings.size()) break;
    // Once a part of an encoding is unknown the whole line stays empty, even if objdump finds
    // instructions in the bytes that follow.
    if (text.empty()) unknown[i] = true;
    lines[i] = unknown[i] ? "" : lines[i] + (lines[i].empty() ? "" : " ") + text;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    // The distance counts from the start of the whole encoding, including prefixes that were
    // listed on their own, because the dot in the source stands for that address.
    lines[i] = with_relative_target(lines[i], starts[i]);
  }
  return lines;
}

std::vector<Outcome> assemble_each(const Lines& lines, Mode mode, Syntax syntax,
                                   const Command& options) {
  constexpr std::string_view file_name = "test.s:";
  constexpr size_t first_line_number = 2;
  std::vector<Outcome> outcomes(lines.size());
  Assembly assembly = assemble_labelled(lines, preamble(mode, syntax), options);
  Lines accepted = lines;
  for (const std::string& report : split_lines(assembly.err)) {
    if (report.ends_with("messages:")) continue;
    // "test.s:5: Error: x" gives 5 - 2 = 3, and the message is what follows the first colon and
    // blank. A line keeps its first message when it has several.
    const size_t i = std::stoul(report.substr(file_name.size())) - first_line_number;
    const std::string message = report.substr(report.find(": ") + 2);
    if (outcomes.at(i).message.empty()) outcomes[i].message = message;
    // A refused line is emptied rather than removed, so its label stays and the numbers of the
    // others don't shift. Lines with mere warnings keep their text.
    if (message.starts_with("Error")) accepted[i].clear();
  }
  // Errors left no object, so the accepted lines are assembled again without the refused ones,
  // which then have no bytes in their outcomes.
  if (!assembly.has_object) assembly = assemble_labelled(accepted, preamble(mode, syntax), options);
  EXPECT_TRUE(assembly.has_object) << assembly.err;

  const std::string code = assembly.bytes();
  const std::vector<size_t> starts = label_addresses(assembly, lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    outcomes[i].bytes = code.substr(starts[i], starts[i + 1] - starts[i]);
  }
  return outcomes;
}

const Lines& promised_mnemonics() {
  static const Lines mnemonics = [] {
    std::istringstream words{
        read_file(source_path("tests/end-to-end/instruction-set/mnemonics.txt"))};
    Lines list;
    for (std::string word; words >> word;) list.push_back(word);
    return list;
  }();
  return mnemonics;
}

std::string with_single_blanks(std::string_view text) {
  std::string result;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\t';
    // A run of blanks and tabs becomes one blank, and at the start none, so at most one is left to
    // remove at the end: " a \t b " gives "a b".
    if (!blank || (!result.empty() && result.back() != ' ')) result += blank ? ' ' : c;
  }
  if (result.ends_with(' ')) result.pop_back();
  return result;
}

}  // namespace tests
