// An instruction met again is not encoded again, and one that names a label is replayed with
// another label put in. Each case here writes an instruction twice with different names, once so
// that the second may come from the cache and once with a setting repeated in between, which
// empties the cache. Both objects must be the same, byte for byte.

#include <gtest/gtest.h>

#include "tests/support/assemble.h"

namespace tests {
namespace {

struct Case {
  std::string setup;   // before both
  std::string first;   // its name is an ordinary label
  std::string second;  // the same text with another name
  std::string after = {};
};

const std::string intel = ".intel_syntax noprefix";

// Writes the setting it already has, so the meaning stays and only the cache is lost.
constexpr std::string_view forget_cache = "; .sse_check none";

void expect_same_as_fresh(const Case& row, const Command& options) {
  const auto source = [&](std::string_view between) {
    return row.setup + "\n" + row.first + std::string{between} + "\n" + row.second + "\n" +
           row.after;
  };
  // In one directory, which the debug information names.
  const Scratch scratch;
  const Assembly cached = assemble(scratch, source(""), options);
  const Assembly fresh = assemble(scratch, source(forget_cache), options);
  EXPECT_EQ(cached.status, fresh.status);
  EXPECT_EQ(cached.messages(), fresh.messages());
  ASSERT_EQ(cached.has_object, fresh.has_object);
  if (!fresh.has_object) return;
  EXPECT_EQ(cached.hex(), fresh.hex());
  EXPECT_EQ(cached.relocations(), fresh.relocations());
  EXPECT_EQ(cached.symbol_names(), fresh.symbol_names());
  EXPECT_TRUE(cached.file == fresh.file);
}

const Case cases[] = {
    // Another label, before or after, here or elsewhere.
    {"", "calll a", "calll b", "a: b: ret"},
    {"a: b: nop", "jmp a", "jmp b"},
    {"a: nop", "jne b", "jne a", "b: ret"},
    {".data\nd: .long 0\n.text", "movl a,%eax", "movl d,%eax"},
    {".data\nd: .long 0\n.text", "movl $a,4(%esp)", "movl $d,4(%esp)"},
    {"", "pushl $La", "pushl $Lb", "La: Lb: ret"},
    {"", "movl a+8(,%eax,4),%ecx", "movl b+8(,%eax,4),%ecx"},
    {"", "calll *a", "calll *b"},
    {".comm c,4", "incl a", "incl c"},
    {".weak w", "movl a,%eax", "movl w,%eax"},
    {"", "movl %fs:a,%eax", "movl %fs:b,%eax"},
    // Names that are not plain labels.
    {"b = 5", "movl $a,%eax", "movl $b,%eax"},
    {"b = 5", "movl a,%eax", "movl b,%eax"},
    {"b = 5", "movl a(%eax),%ecx", "movl b(%eax),%ecx"},
    {"b = 5", "pushl $a", "pushl $b"},
    {"b = 0", "leal a(%ebx),%ecx", "leal b(%ebx),%ecx"},
    {"", "movl $a,%eax", "movl $b,%eax", "b = 0x12345678"},
    {"x: b = x + 4", "movl a,%eax", "movl b,%eax"},
    {"b = a", "jmp a", "jmp b", "a: ret"},
    {"b == c", "movl $a,%eax", "movl $b,%eax", "c = 3"},
    {".set r,%ecx", "pushl a", "pushl r"},
    {".set r,%ecx", "movl a,%eax", "movl r,%eax"},
    {"", "movl $a,%eax", "movl $.,%eax"},
    {"", "jmp a", "jmp 1f", "1: a: ret"},
    {"", "movl $a,%eax", "movl $_GLOBAL_OFFSET_TABLE_,%eax"},
    {"", "movl a,%eax", "movl a@secrel32,%eax"},
    {"", "jmp a", "jmp 0x1000", "a: ret"},
    // Settings and places that change the encoding.
    {".code16", "jmp a", "jmp b", "a: b: ret"},
    {"", "movl a,%eax", ".code16\nmovl b,%eax"},
    {"", "jmp a", ".arch i8086\njmp b", "a: b: ret"},
    {"", "jne a", ".code16\njne b", "a: b: ret"},
    {".intel_syntax noprefix", "mov eax,a", "mov eax,b", "b = 5"},
    {".intel_syntax noprefix\n.data\nb: .long 0\n.text", "mov eax,offset a", "mov eax,b"},
    {".att_syntax noprefix", "movl a,%eax", "movl eax,%eax"},
    {"", "movl $a,%eax", ".struct 0\nmovl $b,%eax\n.text"},
    {"", "jmp a", ".data\njmp b", "a: b: ret"},
    {"", "lock incl a", "lock incl b"},
    {"", "movl a,%eax", "{disp32} movl b,%eax"},
    // Intel operands, in which a word may be a register, an operator or a symbol of any kind.
    {intel, "call a", "call b", "a: b: ret"},
    {intel + "\na: b: nop", "jmp a", "jmp b"},
    {intel, "jne short a", "jne short b", "a: b: ret"},
    {intel + "\n.data\nd: .long 0\n.text", "mov eax, dword ptr [a]", "mov eax, dword ptr [d]"},
    {intel + "\n.data\nd: .long 0\n.text", "mov eax, a", "mov eax, d"},
    {intel, "push offset a", "push offset b", "b: ret"},
    {intel, "mov dword ptr [esp + 4], offset a", "mov dword ptr [esp + 4], offset b"},
    {intel, "mov ecx, dword ptr [4*eax + a+8]", "mov ecx, DWORD PTR [4*eax + b+8]"},
    {intel, "mov eax, dword ptr fs:[a]", "mov eax, dword ptr fs:[b]"},
    {intel, "mov eax, dword ptr flat:[a]", "mov eax, dword ptr flat:[b]"},
    {intel, "call dword ptr [a]", "call dword ptr [b]"},
    {intel, "movsx eax, byte ptr [ecx + a]", "movsx eax, byte ptr [ecx + b]"},
    {intel + "\n.weak w\n.comm c,4", "inc dword ptr [a]", "inc dword ptr [w]", "inc dword ptr [c]"},
    {intel + "\nb = 5", "mov eax, a", "mov eax, b"},
    {intel + "\nb = 5", "mov eax, dword ptr [ecx + a]", "mov eax, dword ptr [ecx + b]"},
    {intel, "mov eax, a", "mov eax, b", "b = 5"},
    {intel + "\nx: b = x + 4", "mov eax, a", "mov eax, b"},
    {intel + "\nb = a", "jmp a", "jmp b", "a: ret"},
    {intel + "\nr = ecx", "push a", "push r"},
    {intel, "mov eax, a", "mov eax, ecx"},
    {intel, "fld a", "fld st(1)"},
    {intel, "mov eax, dword ptr [a]", "mov eax, dword ptr [dword]"},
    {intel, "mov eax, a", "mov eax, dword"},
    {intel, "mov eax, a", "mov eax, ptr"},
    {intel, "mov eax, offset a and 3", "mov eax, offset b and 3", "b = 12"},
    {intel, "mov eax, a mod 3", "mov eax, b mod 3"},
    {intel, "jmp a", "jmp 1f", "1: a: ret"},
    {intel, "mov eax, offset a", "mov eax, offset $"},
    {intel, "jmp a", "jmp far ptr b"},
    {intel, "jmp a", ".data\njmp b", "a: b: ret"},
    {intel, "mov eax, a", ".att_syntax\nmovl b,%eax"},
    {".intel_syntax prefix", "mov %eax, a", "mov %eax, eax"},
    {".intel_syntax prefix", "mov %eax, dword ptr [a]", "mov %eax, dword ptr [%ecx + b]"},
};

TEST(RepeatedInstructions, GiveWhatAFreshEncodingGives) {
  const Command option_sets[] = {{},     {"-O2"},        {"-mbranches-within-32B-boundaries"},
                                 {"-g"}, {"--gdwarf-5"}, {"-mlfence-after-load=yes"}};
  for (const Command& options : option_sets) {
    for (const Case& row : cases) {
      SCOPED_TRACE(row.first + " / " + row.second + (options.empty() ? "" : " " + options[0]));
      expect_same_as_fresh(row, options);
    }
  }
}

// A line row and the place of each label come out the same when the instruction is replayed.
TEST(RepeatedInstructions, KeepLineRowsAndLabels) {
  const auto source = [](std::string_view between) {
    std::string text = ".file 1 \"t.c\"\n";
    for (int n = 0; n < 20; ++n) {
      const std::string number = std::to_string(n);
      text += ".loc 1 " + std::to_string(n + 1) + "\nL" + number + ": calll _f" +
              std::to_string(n % 3) + std::string{between} + "\njne L" + number +
              std::string{between} + "\n";
    }
    return text;
  };
  const Scratch scratch;
  const Assembly cached = assemble(scratch, source(""), {"-g"});
  const Assembly fresh = assemble(scratch, source(forget_cache), {"-g"});
  EXPECT_EQ(cached.messages(), "");
  EXPECT_TRUE(cached.file == fresh.file);
  EXPECT_EQ(cached.relocations().size(), 20U);
}

// Instructions that differ only in their numbers share an encoding while the numbers are of one
// class. Each shape here is written with values at every boundary of a class, so that most come
// after another of their class and some after one of another class, and the object must be the
// one made with the cache emptied after each line.
struct Shape {
  std::string setup;
  std::string text;  // '#' stands for the number
};

const std::string_view boundary_values[] = {
    "0",          "1",          "2",          "3",      "4",     "5",         "-1",
    "-2",         "127",        "-128",       "126",    "128",   "-129",      "-130",
    "200",        "255",        "256",        "257",    "-256",  "-255",      "-257",
    "32767",      "32768",      "-32768",     "-32769", "65407", "65408",     "65535",
    "65534",      "65536",      "-65536",     "-65537", "65537", "999999999", "-999999999",
    "2147483647", "2147483648", "4294967295", "0x10",   "010",   "1+1",       "6",
    "-3",         "20",
};

const Shape shapes[] = {
    {"", "addl $#,%esp"},
    {"", "addw $#,%ax"},
    {"", "addb $#,%al"},
    {"", "movl #(%ebp),%eax"},
    {"", "movl #(%esp),%eax"},
    {"", "movl #(%eax),%ecx"},
    {"", "movl #(%esp,%eax,4),%ecx"},
    {"", "leal #(%ebx,%esi),%edx"},
    {"", "movl $#,8(%ebp)"},
    {"", "movl $8,#(%ebp)"},
    {"", "movl $#,#(%ebp)"},
    {"", "movw $#,-4(%ebp)"},
    {"", "movb $#,(%eax)"},
    {"", "movl #,%eax"},
    {"", "movw #(%bx),%ax"},
    {"", "shll $#,%eax"},
    {"", "shldl $#,%eax,%ecx"},
    {"", "int $#"},
    {"", "pushl $#"},
    {"", "pushw $#"},
    {"", "testl $#,%eax"},
    {"", "testw $#,%ax"},
    {"", "imull $#,%eax,%ecx"},
    {"", "enter $#,$0"},
    {"", "enter $8,$#"},
    {"", "retl $#"},
    {"", "ljmp $#,$16"},
    {"", "inb $#,%al"},
    {"", "aam $#"},
    {"", "vpshufd $#,%xmm1,%xmm2"},
    {"", "vmovups #(%eax),%zmm1"},
    {"", "vpermil2ps $#,%xmm0,%xmm1,%xmm2,%xmm3"},
    {".code16", "addw $#,%sp"},
    {".code16", "movw #(%bp),%ax"},
    {".code16", "movl #(%ebp),%eax"},
    {intel, "add esp, #"},
    {intel, "mov eax, DWORD PTR [ebp+#]"},
    {intel, "mov eax, DWORD PTR [ebp-#]"},
    {intel, "mov eax, DWORD PTR [eax+ecx*4+#]"},
    {intel, "movzx ebx, byte ptr [esi + ebp + #]"},
    {intel, "mov eax, dword ptr [esp - #]"},
    {intel, "mov DWORD PTR [esp+8], #"},
    {intel, "mov WORD PTR [esp], #"},
    {intel, "push #"},
    {intel, "imul ecx, eax, #"},
    {intel, "shl eax, #"},
    {intel, "int #"},
    {intel, "ret #"},
};

std::string with_value(std::string_view text, std::string_view value) {
  std::string line;
  for (const char c : text) {
    if (c == '#') {
      line += value;
    } else {
      line += c;
    }
  }
  return line;
}

TEST(RepeatedInstructions, GiveWhatAFreshEncodingGivesForEveryNumber) {
  // An error in one line keeps the others' bytes.
  const Command option_sets[] = {{"-Z"},
                                 {"-Z", "-O2"},
                                 {"-Z", "-Os"},
                                 {"-Z", "-mbranches-within-32B-boundaries"},
                                 {"-Z", "-msyntax=intel", "-mnaked-reg"}};
  for (const Command& options : option_sets) {
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(shape.text + " " + options.back());
      const auto source = [&](std::string_view between) {
        std::string text = shape.setup + "\n";
        for (const std::string_view value : boundary_values) {
          text += with_value(shape.text, value) + std::string{between} + "\n";
        }
        return text;
      };
      const Scratch scratch;
      const Assembly cached = assemble(scratch, source(""), options);
      const Assembly fresh = assemble(scratch, source(forget_cache), options);
      EXPECT_EQ(cached.err, fresh.err);
      ASSERT_TRUE(fresh.has_object);
      EXPECT_EQ(cached.hex(), fresh.hex());
      EXPECT_TRUE(cached.file == fresh.file);
    }
  }
}

// More texts than the caches have sets, so that many share one: each is written three times, the
// second time in the reverse order and the third with other numbers of the same class, and each
// must come out as it does when encoded afresh. Both syntaxes, with plain texts, keys with numbers
// taken out and keys with a name taken out.
TEST(RepeatedInstructions, KeepApartTheTextsThatShareAPlace) {
  const std::string_view registers[] = {"eax", "ecx", "edx", "ebx", "esi", "edi"};
  const std::string_view operations[] = {"mov", "add", "sub", "cmp"};
  const auto source = [&](bool in_intel, std::string_view between) {
    std::vector<std::string> texts;
    for (const std::string_view op : operations) {
      for (const std::string_view base : registers) {
        for (const std::string_view index : registers) {
          for (const std::string_view to : registers) {
            for (const int scale : {1, 2, 4, 8}) {
              const std::string s = std::to_string(scale);
              texts.push_back(
                  in_intel ? std::string{op} + " " + std::string{to} + ", dword ptr [" +
                                 std::string{base} + "+" + std::string{index} + "*" + s + "+#]"
                           : std::string{op} + "l #(%" + std::string{base} + ",%" +
                                 std::string{index} + "," + s + "),%" + std::string{to});
            }
          }
          const std::string offset = std::to_string(4 * texts.size());
          texts.push_back(in_intel ? std::string{op} + " " + std::string{base} + ", dword ptr [" +
                                         std::string{index} + "+@+" + offset + "]"
                                   : std::string{op} + "l @+" + offset + "(%" + std::string{index} +
                                         "),%" + std::string{base});
        }
      }
    }
    std::string text = in_intel ? intel + "\n" : "";
    const auto write = [&](const std::string& line, std::string_view number,
                           std::string_view name) {
      std::string written;
      for (const char c : line) {
        if (c == '#') {
          written += number;
        } else if (c == '@') {
          written += name;
        } else {
          written += c;
        }
      }
      text += written + std::string{between} + "\n";
    };
    for (const std::string& line : texts) write(line, "8", "a");
    for (auto line = texts.rbegin(); line != texts.rend(); ++line) write(*line, "8", "b");
    for (const std::string& line : texts) write(line, "-12", "a");
    return text + "a: b: ret\n";
  };
  for (const bool in_intel : {false, true}) {
    SCOPED_TRACE(in_intel ? "Intel" : "AT&T");
    const Scratch scratch;
    const Assembly cached = assemble(scratch, source(in_intel, ""));
    const Assembly fresh = assemble(scratch, source(in_intel, forget_cache));
    EXPECT_EQ(cached.messages(), "");
    ASSERT_TRUE(fresh.has_object);
    EXPECT_EQ(cached.relocations(), fresh.relocations());
    EXPECT_TRUE(cached.file == fresh.file);
  }
}

}  // namespace
}  // namespace tests
