/*
 * Checks the D demangler on names, types, template arguments with their values, back references
 * and malformed input. Most tests go through expect_texts, which compares the text and then also
 * feeds in each shorter prefix of the name. DEMANGLE_D is given each time because automatic mode
 * does not try D.
 */
#include "tests/utility-library/demangle/cases.h"

namespace util {
namespace {

using tests::expect_texts;
using tests::refused;

// In _D3foo3barFiZv each identifier follows its length, F to Z encloses the parameters, and the
// last v is the return type, which is not printed.
TEST(DemangleD, Names) {
  // An M behind a name is ambiguous. In 1gMxFZ1S it opens the type of a member function and the
  // name goes on to S, while in 1SMi no function follows, so it is the scope of the next
  // parameter. Names such as __init are special only if Z comes next: __initi is an ordinary
  // variable of type int. The zero lengths in _D1a001bZ stand for nameless scopes and are skipped.
  expect_texts(DEMANGLE_D, {
                               {"_Dmain", "D main"},
                               {"_D3foo1xi", "foo.x"},
                               {"_D3foo3barFiZv", "foo.bar(int)"},
                               {"_D1a001bZ", "a.b"},
                               {"_D1a1fFZ1S1gMOxFNaiZv", "a.f().S.g(int) shared const"},
                               {"_D1a1fFS1a1gMxFZ1SZv", "a.f(a.g().S)"},
                               {"_D1a1fFS1a1SMiZv", "a.f(a.S, scope int)"},
                               {"_D3foo6__ctorFZv", "foo.this()"},
                               {"_D3foo6__dtorFZv", "foo.~this()"},
                               {"_D3foo10__postblitMFZv", "foo.this(this)"},
                               {"_D3foo6__initZ", "initializer for foo"},
                               {"_D3foo6__initi", "foo.__init"},
                               {"_D1a1C6__vtblZ", "vtable for a.C"},
                               {"_D1C7__ClassZ", "ClassInfo for C"},
                               {"_D1I11__InterfaceZ", "Interface for I"},
                               {"_D1a12__ModuleInfoZ", "ModuleInfo for a"},
                           });
}

TEST(DemangleD, Types) {
  // The end of a parameter list tells its kind: Z is a fixed list, X puts dots on the last
  // parameter, and Y adds them as one more. An associative array has its key first in the name but
  // last in the text, so Hib is bool[int]. The linkage of a function type is printed, but that of
  // the named function itself is not, as _D1fUiYv shows.
  expect_texts(
      DEMANGLE_D,
      {
          {"_D1fFabcdefghijklmZv",
           "f(char, bool, creal, double, real, float, byte, ubyte, int, ireal, uint, long, ulong)"},
          {"_D1fFnopqrstuvwzizkZv",
           "f(none, ifloat, idouble, cfloat, cdouble, short, ushort, wchar, void, dchar, cent, "
           "ucent)"},
          {"_D1fFAyaG4PiHixbZv", "f(immutable(char)[], int*[4], const(bool)[int])"},
          {"_D1fFNgOiNhG4fB2iaZv", "f(inout(shared(int)), __vector(float[4]), Tuple!(int, char))"},
          {"_D1fFC1a1CE1ET1TZv", "f(a.C, E, T)"},
          {"_D1fFNkKiMIKiIiJiLiZv",
           "f(return ref int, scope in ref int, in int, out int, lazy int)"},
          {"_D1fFAiXv", "f(int[]...)"},
          {"_D1fUiYv", "f(int, ...)"},
          {"_D1fUYv", "f(...)"},
          {"_D1fFPUNbNiiZaZv", "f(extern(C) char(int) nothrow @nogc function)"},
          {"_D1a1fFDFNaZvZv", "a.f(void() pure delegate)"},
          {"_D1fFDNgxWZvZv", "f(extern(Windows) void() delegate inout const)"},
      });
}

TEST(DemangleD, TemplatesAndValues) {
  const tests::NameCase cases[] = {
      {"", ""},
      {"TiHTAa", "int, char[]"},
      {"Vii5VlN5Vk5Vmi5", "5, -5L, 5u, 5uL"},
      {"Vbi1Vbi0VPin", "true, false, null"},
      {"Vai97Vai10Vui228Vwi128512", "'a', '\\x0a', '\\u00e4', '\\U0001f600'"},
      {"Vde18PN3VdeNA8P2VdeNANVdeNINF", "0x1.8p-3, -0xA.8p2, NaN, -Inf"},
      {"Vrc18P0cINF", "0x1.8p0+Infi"},
      {"VAyaa4_61200aC3VAyuw1_62", "\"a \\n\\xC3\", \"b\"w"},
      {"VAiA2i1i2VHiiA2i1i2i3i4", "[1, 2], [1:2, 3:4]"},
      {"VS1a1PS2i1A0", "a.P(1, [])"},
      {"X3abc", "abc"},
      {"S_D1b1gFiZv", "b.g(int)"},
      {"S3std2io", "std.io"},
      {"S73std2io", "std.io"},
      {"S7_D1b1xi", "b.x"},
  };
  for (const auto& [arguments, text] : cases) {
    const std::string instance = "__T1f" + arguments + "Z";
    const std::string whole = "a.f!(" + std::string{text} + ").f()";
    // A template instance may stand with or without its length in front, and both must read alike.
    // For TiHTAa the instance is __T1fTiHTAaZ and the length 12.
    expect_texts(DEMANGLE_D,
                 {{"_D1a" + instance + "1fFZv", whole},
                  {"_D1a" + std::to_string(instance.size()) + instance + "1fFZv", whole}});
  }
}

// The number behind Q is how far back from that Q to read, in base 26, with capitals for leading
// digits and a small letter for the last. In _D1fFAiQcPQdZv the first Q is at 7, and c is 2, so it
// reads Ai at 5. The second is at 10, and d is 3, so it leads to the first and through it to
// int[]. QBe is 1 * 26 + 4 = 30.
TEST(DemangleD, BackReferences) {
  // The refused ones point at themselves (Qa), before the start of the name (Qz), at the array
  // that holds them (AQb), or a distance far longer than the name.
  expect_texts(DEMANGLE_D,
               {
                   {"_D3foo3barQiFZv", "foo.bar.foo()"},
                   {"_D3foo24abcdefghijklmnopqrstuvwxQBeZ", "foo.abcdefghijklmnopqrstuvwx.foo"},
                   {"_D1fFAiQcPQdZv", "f(int[], int[], int[]*)"},
                   {"_D1fFDFZvDQeZv", "f(void() delegate, void() delegate)"},
                   {"_D1a__T1fTaVQci97SQqZZ", "a.f!(char, 'a', a)"},
                   {"_D1fFQaZv", refused},
                   {"_D1fFQzZv", refused},
                   {"_D1fFAQbZv", refused},
                   {"_D1fFQZZZZZZZZZZZZZZzZv", refused},
               });
}

TEST(DemangleD, RefusesMalformedNames) {
  // 4294967297 is 2^32 + 1: cut to 32 bits it would be 1, and the name would pass as "a". A stated
  // length must fit exactly, so 9 in front of the eight characters __T1fTiZ is refused. An element
  // count far above what follows must end in refusal too.
  for (const char* name : {"",
                           "_D",
                           "_Dmai",
                           "_X3foo",
                           "_D0Z",
                           "_D3foo",
                           "_D3foo1xiX",
                           "_D9foo",
                           "_D4294967297aZ",
                           "_D1fFi",
                           "_D1fFzaZv",
                           "_D1fFNzZv",
                           "_D1fFCZv",
                           "_D1a8__T1fTiZZ1bZ1",
                           "_D1a9__T1fTiZ1bZ",
                           "_D__T0Z1aZ",
                           "_D__T1fWZZ",
                           "_D__T1fS0ZZ",
                           "_D__T1fVde1ZZ",
                           "_D__T1fVAaa1_6gZZ",
                           "_D__T1fVAiA4294967295i1ZZ"}) {
    EXPECT_EQ(tests::demangled(name, DEMANGLE_D), refused) << name;
  }
}

}  // namespace
}  // namespace util
