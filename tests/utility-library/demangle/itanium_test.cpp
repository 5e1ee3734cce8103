/*
 * Tests the Itanium demangler at three levels. Most tests compare whole texts through
 * demangle_symbol, by way of expect_texts, which also tries each shorter prefix. Others call the
 * callback functions, which deliver the text in chunks, and the queries for constructors and
 * destructors. The last two work on component trees, one built by hand and one parsed, and print
 * them with options of their own.
 */
#include "utility-library/demangle/itanium/itanium.h"

#include "tests/utility-library/demangle/cases.h"
#include "utility-library/demangle/itanium/parser.h"

namespace util {
namespace {

using tests::demangled;
using tests::expect_texts;
using tests::refused;
using tests::repeated;

// Without DEMANGLE_PARAMS only the name is printed, and what follows it is not checked: _Z1fvE
// gives f in the Options test, but is refused with these options.
constexpr demangle_options cpp = DEMANGLE_ITANIUM | DEMANGLE_PARAMS;

// Numbered things start without a number: Ul..E_ is lambda #1 and Ul..E0_ is #2, and default
// arguments and unnamed types count the same way. The discriminators of local names, as in x__12_,
// are read and dropped.
TEST(DemangleItanium, Names) {
  // Substitutions count in base 36 from S_, then S0_, so S9_ is the eleventh type, k, and SA_ the
  // twelfth, l. Ss is printed short, except before a constructor, which needs the last name of the
  // full class, basic_string. In a conversion operator T_ comes before the arguments that it
  // refers to, so cvPT_IiE can only be resolved once IiE has been read. In a clone suffix a word
  // takes the numbers behind it, while bare numbers such as .1.2 form a group of their own.
  expect_texts(
      cpp,
      {
          {"_ZN1A1xE", "A::x"},
          {"_ZL1x_0", "x"},
          {"_ZN12_GLOBAL__N_11fEv", "(anonymous namespace)::f()"},
          {"_ZN1A1fB5cxx11Ev", "A::f[abi:cxx11]()"},
          {"_ZN1AB1tIN1B1CEEC1Ev", "A[abi:t]<B::C>::A()"},
          {"_ZN1BCI21AEi", "B::A(int)"},
          {"_ZN1AD0Ev", "A::~A()"},
          {"_ZN1AC1IiEET_", "A::A<int>(int)"},
          {"_ZNSsC1Ev",
           "std::basic_string<char, std::char_traits<char>, std::allocator<char> "
           ">::basic_string()"},
          {"_ZNSs4sizeEv", "std::string::size()"},
          {"_Z1fSaIcESiSoSdS_",
           "f(std::allocator<char>, std::istream, std::ostream, std::iostream, "
           "std::allocator<char>)"},
          {"_Z1fSsB1tS_", "f(std::string[abi:t], std::string[abi:t])"},
          {"_Z1f1a1b1c1d1e1f1g1h1i1j1k1lS9_SA_", "f(a, b, c, d, e, f, g, h, i, j, k, l, k, l)"},
          {"_ZN1AplERKS_", "A::operator+(A const&)"},
          {"_ZN1AnwEj", "A::operator new(unsigned int)"},
          {"_ZdaPv", "operator delete[](void*)"},
          {"_ZltIiEbT_S0_", "bool operator< <int>(int, int)"},
          {"_Zli2_xPKc", "operator\"\" _x(char const*)"},
          {"_Zv23maxii", "operator max(int, int)"},
          {"_ZN1AcviEv", "A::operator int()"},
          {"_ZN1AcvPT_IiEEv", "A::operator int*<int>()"},
          {"_ZN1AcvT_IiEI1BEEv", "A::operator B<int><B>()"},
          // The parameter is numbered before what its arguments hold, as clang++ numbers it.
          {"_ZNK1BcvT_IJ1KS1_EEI4PairEEv", "B::operator Pair<K, K><Pair>() const"},
          {"_ZZ1fvE1x__12_", "f()::x"},
          {"_ZZ1fvEs_0", "f()::string literal"},
          {"_ZZ1fvEd_1x", "f()::{default arg#1}::x"},
          {"_ZZ1fvEd0_NKUlvE_clEv", "f()::{default arg#2}::{lambda()#1}::operator()() const"},
          {"_ZZ1fIiEvvE1x", "f<int>()::x"},
          {"_ZZ1fvENKUlT_E0_clIiEEDaS_",
           "auto f()::{lambda(auto:1)#2}::operator()<int>(int) const"},
          {"_ZZ1fvENKUlDpT_E_clIJicEEEDaS0_",
           "auto f()::{lambda((auto:1)...)#1}::operator()<int, char>(int, char) const"},
          {"_ZNK1xMUlvE_clEv", "x::{lambda()#1}::operator()() const"},
          {"_ZN1AUt0_1fEv", "A::{unnamed type#2}::f()"},
          {"_Z1fv.constprop.0", "f() [clone .constprop.0]"},
          {"_Z1fv.1.2.isra.3.cold", "f() [clone .1.2] [clone .isra.3] [clone .cold]"},
      });
}

TEST(DemangleItanium, SpecialNames) {
  // Offsets in thunks and construction vtables are parsed but not printed, and _ZTC names the
  // complete class first though the text puts it last: 1B0_1A is A-in-B. In a Java resource $S is
  // a slash, $_ a dot and $$ a dollar sign. What follows _GLOBAL__I_ is demangled if it is a
  // mangled name and kept as it is if not.
  expect_texts(cpp, {
                        {"_ZTV1A", "vtable for A"},
                        {"_ZTT1A", "VTT for A"},
                        {"_ZTC1B0_1A", "construction vtable for A-in-B"},
                        {"_ZTIPi", "typeinfo for int*"},
                        {"_ZTS1A", "typeinfo name for A"},
                        {"_ZTF1A", "typeinfo fn for A"},
                        {"_ZTJ1A", "java Class for A"},
                        {"_ZTH1x", "TLS init function for x"},
                        {"_ZTW1x", "TLS wrapper function for x"},
                        {"_ZTAXtl1ALi1EEE", "template parameter object for A{1}"},
                        {"_ZThn8_N1A1fEv", "non-virtual thunk to A::f()"},
                        {"_ZTv0_n24_N1A1fEv", "virtual thunk to A::f()"},
                        {"_ZTch4_v0_n8_N1A1fEv", "covariant return thunk to A::f()"},
                        {"_ZGVZ1fvE1x", "guard variable for f()::x"},
                        {"_ZGR1a", "reference temporary #0 for a"},
                        {"_ZGAZ1fvEN1A1gIiEEvv", "hidden alias for f()::A::g<int>()"},
                        {"_ZGTt1fv", "transaction clone for f()"},
                        {"_ZGTn1fv", "non-transaction clone for f()"},
                        {"_ZGr11_a$Sb$_c$$d", "java resource a/b.c$d"},
                        {"_GLOBAL__I_foo", "global constructors keyed to foo"},
                        {"_GLOBAL_$D__Z1fv", "global destructors keyed to f()"},
                    });
}

// Declarators are printed from the inside out. PFYPFivEcE is a pointer to a function that takes
// char and returns a pointer to int(), so the outer pointer and its parameters land in the middle:
// int (*(*)(char))().
TEST(DemangleItanium, Types) {
  // DEMANGLE_TYPES lets a bare type such as VKi stand without _Z; without it, i is refused, as
  // RefusesMalformedNames shows. A single v is an empty parameter list, but two are printed as
  // void, void. A const on an array goes to its elements, so PKA3_i is int const (*) [3].
  expect_texts(cpp | DEMANGLE_TYPES,
               {
                   {"_Z1fvv", "f(void, void)"},
                   {"_Z1fahnogz",
                    "f(signed char, unsigned char, __int128, unsigned __int128, __float128, ...)"},
                   {"_Z1fDfDdDeDhDuDsDiDnDc",
                    "f(decimal32, decimal64, decimal128, half, char8_t, char16_t, char32_t, "
                    "decltype(nullptr), decltype(auto))"},
                   {"VKi", "int const volatile"},
                   {"rPKc", "char const* restrict"},
                   {"_Z1fCdGfu3vecS1_", "f(double _Complex, float _Imaginary, vec, vec)"},
                   {"PU2asILi1EEi", "int as<1>*"},
                   {"Dv4_f", "float __vector(4)"},
                   {"Dv_Li4E_f", "float __vector(4)"},
                   {"_Z1fDF8i8nDFl8s", "f(_Accum, _Sat long _Fract)"},
                   {"A_i", "int []"},
                   {"RA2_A3_i", "int (&) [2][3]"},
                   {"PKA3_i", "int const (*) [3]"},
                   {"A3_PFivE", "int (* [3])()"},
                   {"PFYPFivEcE", "int (*(*)(char))()"},
                   {"KPFPivE", "int* (* const)()"},
                   {"M1Ai", "int A::*"},
                   {"M1AKFvvOE", "void (A::*)() const &&"},
                   {"_Z1fM1AKFvvES0_", "f(void (A::*)() const, void () const)"},
                   {"PDoFvvE", "void (*)() noexcept"},
                   {"PDOLb1EEFvvE", "void (*)() noexcept(true)"},
                   {"PDwicEFvvE", "void (*)() throw(int, char)"},
                   {"PDxFvvE", "void (*)() transaction_safe"},
                   {"_ZNVKR1A1fEPFvvE", "A::f(void (*)()) const volatile &"},
                   {"_Z1fIiEPA3_T_v", "int (*f<int>()) [3]"},
                   // What stands around a lambda or a decltype is no part of the types within it.
                   {"RZ1fvEUlPFvvEE_", "f()::{lambda(void (*)())#1}&"},
                   {"_Z1fIiEDTcvPFvvELi0EEv", "decltype ((void (*)())(0)) f<int>()"},
               });
}

// References collapse when an argument is put in. With int& and char&& as arguments, OT_ is int&,
// OT0_ is char&&, and RT0_ is char&. A doubled const is merged in the same way: PKT_ with int
// const is int const*.
TEST(DemangleItanium, TemplatesAndPacks) {
  // A bool literal other than 0 or 1 is printed as a cast, and a float keeps the hex digits of its
  // bits. A pack named outside an expansion stands for its first element, so _Z1fIJicEEvT_ takes
  // one int. In Dp1AIJDpT0_T_EE the outer expansion runs over int and char, and the inner one
  // lists all of T0_ each time.
  expect_texts(
      cpp,
      {
          {"_Z1fI1AIiEEvv", "void f<A<int> >()"},
          {"_Z1fI1AEvT_IiES1_", "void f<A>(A<int>, A)"},
          {"_Z1fILi5ELj5ELln5ELm5ELx5ELy5EEvv", "void f<5, 5u, -5l, 5ul, 5ll, 5ull>()"},
          {"_Z1fILb1ELb0ELb2ELc65EL1En1EEvv", "void f<true, false, (bool)2, (char)65, (E)-1>()"},
          {"_Z1fILf3f800000ELDnELZ1gvEEvv", "void f<(float)[3f800000], decltype(nullptr), g()>()"},
          {"_Z1fIRiOcEvOT_OT0_RT0_", "void f<int&, char&&>(int&, char&&, char&)"},
          {"_Z1fIKiEvPKT_", "void f<int const>(int const*)"},
          {"_Z1fIJEEvv", "void f<>()"},
          {"_Z1fIiJEEvT_DpT0_", "void f<int>(int)"},
          {"_Z1fI1AIiEJEEvv", "void f<A<int> >()"},
          {"_Z1fI1AIiEJEJEEvv", "void f<A<int> >()"},
          {"_Z1fIJRicEEvDpOT_", "void f<int&, char>(int&, char&&)"},
          {"_Z1fIJicEEvT_", "void f<int, char>(int)"},
          {"_Z1fIJicEJlmEEvDp1AIJDpT0_T_EE",
           "void f<int, char, long, unsigned long>(A<long, unsigned long, int>, A<long, unsigned "
           "long, char>)"},
          // The reference was first met in g, and goes on meaning g's argument.
          {"_Z1fIZ1gIcEvRT_E1AEvS2_", "void f<g<char>(char&)::A>(char&)"},
      });
}

// Names that clang++ makes for packs that are deduced empty: no separator stands for them, wherever
// they are.
TEST(DemangleItanium, EmptyPacksTakeNoSeparator) {
  // An empty pack still holds its number: in HashOf, T_ is the empty pack and T0_ the one with
  // ns::sv. Only the text leaves it out, together with its comma, whether it is first, in the
  // middle, last, or the sole argument as in Box<>.
  expect_texts(
      cpp, {
               {"_Z6HashOfIJEJN2ns2svEEEmDpRKT0_", "unsigned long HashOf<ns::sv>(ns::sv const&)"},
               {"_Z6middleIiJEJcEEvT_DpT1_", "void middle<int, char>(int, char)"},
               {"_Z8trailingIiJEEvT_", "void trailing<int>(int)"},
               {"_Z3twoIJEJEJlEEvDpT1_", "void two<long>(long)"},
               {"_Z6paramsIJEEvDpT_i", "void params<>(int)"},
               {"_ZN3BoxIJEE3putIJEJiEEEvDpT0_", "void Box<>::put<int>(int)"},
               {"_Z6nestedIJEJiEEvN2ns1SINS0_3TupIJEEEJDpT0_EEE",
                "void nested<int>(ns::S<ns::Tup<>, int>)"},
               {"_ZZ6HashOfIJEJN2ns2svEEEmDpRKT0_ENKUlvE_clEv",
                "HashOf<ns::sv>(ns::sv const&)::{lambda()#1}::operator()() const"},
               // An empty pack within a pack.
               {"_Z1fIJJEiJEEJEEvv", "void f<int>()"},
           });
}

TEST(DemangleItanium, Expressions) {
  // Each is read inside f<int, char, bool>, where T_ is int and T0_ the pack of char and bool. So
  // sZT0_ is 2, and sPiDpT0_E, with int in front, is 3. fp_ is the first parameter, fp0_ the
  // second, and fpT is this. A comparison with > gets parentheses of its own, since a bare > could
  // be taken for the end of a template's arguments.
  const tests::NameCase cases[] = {
      {"plfp_T_", "{parm#1}+(int)"},
      {"gtfp0_fpT", "({parm#2}>this)"},
      {"ppfp_", "{parm#1}++"},
      {"mm_1x", "--x"},
      {"ix1aLi0E", "a[0]"},
      {"qu1a1b1c", "a?b : c"},
      {"cl1gIiE1a1bE", "(g<int>)(a, b)"},
      {"clL_Z1giE1aE", "g(a)"},
      {"adL_ZN1A1gEvE", "&A::g"},
      {"dt1a1b", "a.b"},
      {"pt1asrT_1b", "a->int::b"},
      {"dt1aoncvT_", "a.(operator int)"},
      {"clonpl1aE", "(operator+)(a)"},
      {"cvT_1a", "(int)a"},
      {"cvT__1a1bE", "(int)(a, b)"},
      {"scPT_1a", "static_cast<int*>(a)"},
      {"stT_", "sizeof (int)"},
      {"v111__alignof__1a", "__alignof__(a)"},
      {"v03now", "operator now"},
      {"tr", "throw"},
      {"gsdl1p", "::delete p"},
      {"nw_T_E", "new int"},
      {"nw1p_T_piLi1EE", "new (p) int(1)"},
      {"nw_T_ilLi1EE", "new int{1}"},
      {"ildi1adxLi0E1bdXLi1ELi2E1cE", "{.a[0]=b, [1 ... 2]=c}"},
      {"sZT0_", "2"},
      {"sPiDpT0_E", "3"},
      {"cl1gspstT0_E", "g(sizeof (char), sizeof (bool))"},
      {"cl1gspfp_E", "g({parm#1}...)"},
      {"flplfp_", "(...+{parm#1})"},
      {"fraaT0_", "((char, bool)&&...)"},
      {"fLplLi0Efp_", "((0)+...+{parm#1})"},
      {"sr1A1BIiEE1x", "A::B<int>::x"},
      {"plsr1AE1xsr1BE1y", "A::x+B::y"},
      {"sr1A1x", "A::x"},  // the older form
  };
  // The expression is put in a decltype that is the only parameter, because an expression is no
  // symbol by itself. The v in front of DT is the return type.
  for (const auto& [expression, text] : cases) {
    const std::string whole = "void f<int, char, bool>(decltype (" + std::string{text} + "))";
    expect_texts(cpp, {{"_Z1fIiJcbEEvDT" + expression + "E", whole}});
  }
}

TEST(DemangleItanium, RefusesMalformedNames) {
  // Some numbers are chosen to overflow. 4294967297 is 2^32 + 1, which would wrap to a length of 1
  // and let "a" pass. As fp0_ is parameter 2, fp2147483646_ would be parameter 2147483648, one
  // more than a signed 32-bit int holds. Others refer to what is not there: T_ without template
  // arguments, T0_ where there is only one, or an argument T_ that would stand for itself.
  for (const char* name : {"",
                           "i",
                           "_Z",
                           "_ZS_",
                           "_Z1fDv99999999999_f",
                           "_ZTh99999999999_1fv",
                           "_Z1f1aS0_",
                           "_Z1f1aS3W5E11264SGSG_",
                           "_Z5abc",
                           "_Z4294967297a",
                           "_Z1fvE",
                           "_Z1fk",
                           "_ZN1AD3Ev",
                           "_ZNC1Ev",
                           "_ZNE",
                           "_ZNIiEE",
                           "_ZN1Axx",
                           "_Z1fT_",
                           "_Z1fIiEvT0_",
                           "_Z1fIT_EvT_",
                           "_Z1fILiEEvv",
                           "_Z1fPFvE",
                           "_ZZ1fvE1x__12",
                           "_ZTX1A",
                           "_ZTC1Bn1_1A",
                           "_ZGR1a_",
                           "_ZGr3_$x",
                           "_ZNrVKR1A1fEv",
                           "_GLOBAL__X_foo",
                           "_GLOBAL__I_",
                           "_Z1fDTnw_i1aE",
                           "_Z1fDTv21a1b1cE",
                           "_Z1fDTfp2147483646_E"}) {
    EXPECT_EQ(demangled(name, cpp), refused) << name;
  }
}

TEST(DemangleItanium, Options) {
  // Without parameters, the return type, the const and the clone suffix go too. The parameters of
  // an enclosing function stay, since they are part of the scope's name: f(int)::A::g.
  expect_texts(DEMANGLE_ITANIUM, {{"_Z1fvE", "f"},
                                  {"_ZNK1A1fIiEEvT_.cold", "A::f<int>"},
                                  {"_ZZ1fiENK1A1gEv", "f(int)::A::g"}});
  // Only the return type of the function itself moves behind the parameters or is dropped. The
  // char that the pointer's function returns stays where it is.
  expect_texts(cpp | DEMANGLE_RET_POSTFIX, {{"_Z1fIiEvPFcT_E", "f<int>(char (*)(int))void"}});
  expect_texts(cpp | DEMANGLE_RET_DROP, {{"_Z1fIiEvPFcT_E", "f<int>(char (*)(int))"}});
  // The abbreviation So is written out in full; without DEMANGLE_VERBOSE it would be std::ostream.
  expect_texts(cpp | DEMANGLE_VERBOSE,
               {{"_Z1fSo", "f(std::basic_ostream<char, std::char_traits<char> >)"}});

  // _Z and a length of four digits take 6 characters, so the name is exactly `size` long. That
  // holds while size - 6 has four digits, from 1006 to 10005.
  const auto name_of_size = [](size_t size) {
    return "_Z" + std::to_string(size - 6) + std::string(size - 6, 'a');
  };
  EXPECT_EQ(demangled(name_of_size(1024), cpp), std::string(1018, 'a'));
  // The limit is on the mangled name, not on its text: 1024 characters pass and 1025 do not.
  // DEMANGLE_NO_DEPTH_LIMIT lifts it.
  EXPECT_EQ(demangled(name_of_size(1025), cpp), refused);
  EXPECT_EQ(demangled(name_of_size(9000), cpp | DEMANGLE_NO_DEPTH_LIMIT), std::string(8994, 'a'));
}

TEST(DemangleJava, UsesJavaSpelling) {
  // Java has its own names for the types: x is long, w is char, c is byte, and a JArray of
  // pointers to A is A[]. A return type, marked by J, is printed behind the parameters. __U24_ is
  // the character with hex code 24, a dollar sign; __U100_ is past the range of one byte, and __Ux
  // has no number, so both stay as they are.
  expect_texts(DEMANGLE_JAVA, {
                                  {"_ZN4java4lang6Object4waitEx", "java.lang.Object.wait(long)"},
                                  {"_ZN1A1fEJbP6JArrayIPS_Ewc", "A.f(A[], char, byte)boolean"},
                                  {"_ZN1A6delete$Ev", "A.delete()"},
                                  {"_Z20a__U24_b__U100_c__Uxv", "a$b__U100_c__Ux()"},
                              });
  std::string text;
  // The text may come in several pieces, so the callback appends; the result is whole only after
  // the call returns.
  EXPECT_TRUE(demangle_java_callback("_ZN1A1fEb", [&](std::string_view chunk) { text += chunk; }));
  EXPECT_EQ(text, "A.f(boolean)");
}

TEST(DemangleItanium, DeliversTerminatedChunks) {
  // The comma of the empty pack falls on each side of a chunk's end, and across it.
  for (size_t length = 240; length < 260; ++length) {
    // "void ", the identifier and "<int" come to 249 characters at length 240 and 268 at length
    // 259, so the place behind int, where the comma would stand, passes the 255 that a chunk can
    // hold.
    const std::string identifier(length, 'a');
    std::string text;
    EXPECT_TRUE(demangle_itanium_callback("_Z" + std::to_string(length) + identifier + "IiJEEvv",
                                          cpp, [&](std::string_view chunk) {
                                            EXPECT_LE(chunk.size(), 255U);
                                            // Comparing with the bare pointer measures the text up
                                            // to its zero byte. The two are equal only if that
                                            // byte comes right behind the chunk, as a C callback
                                            // would need.
                                            EXPECT_EQ(chunk, chunk.data());
                                            text += chunk;
                                          }));
    // The pieces together must show neither a gap at a chunk's end nor the comma of the empty
    // pack.
    EXPECT_EQ(text, "void " + identifier + "<int>()");
  }
}

TEST(DemangleItanium, TellsConstructorsAndDestructors) {
  EXPECT_EQ(is_itanium_ctor("_ZN1AC2Ev"), itanium_ctor_kind::base_object);
  // The innermost entity decides, behind the enclosing function and in front of the template
  // arguments.
  EXPECT_EQ(is_itanium_ctor("_ZZ1fvEN1AC5IiEET_"), itanium_ctor_kind::object_group);
  EXPECT_EQ(is_itanium_dtor("_ZN1AD0Ev"), itanium_dtor_kind::deleting);
  EXPECT_EQ(is_itanium_dtor("_ZN1AD4Ev"), itanium_dtor_kind::unified);
  // A constructor is a valid question for is_itanium_dtor, and the answer is none.
  EXPECT_EQ(is_itanium_dtor("_ZN1AC2Ev"), itanium_dtor_kind::none);
  // The constructor here is only the scope of the local x, which is itself neither constructor nor
  // destructor.
  EXPECT_FALSE(itanium_ctor_dtor_kind("_ZZN1AC1EvE1x"));
  EXPECT_FALSE(itanium_ctor_dtor_kind("main"));
  // The usual length limit does not hold here, so a scope of 100,000 names must be walked without
  // running out of stack.
  EXPECT_EQ(is_itanium_ctor("_ZN" + repeated("1A", 100'000) + "C1Ev"),
            itanium_ctor_kind::complete_object);
  // Types nested a million deep are given up on with no kind as the answer, even though a
  // constructor stands at the end.
  EXPECT_FALSE(itanium_ctor_dtor_kind("_ZN1AI" + repeated("P", 1 << 20) + "iEC1Ev"));
}

TEST(DemangleItanium, PrintsTreesOfTheCaller) {
  itanium_component name;
  itanium_component member;
  // The tree only points to its two parts, which the test owns. Each later fill of `member`
  // therefore changes what the same tree prints.
  const itanium_component tree{.kind = IC_QUAL_NAME, .left = &name, .right = &member};
  ASSERT_TRUE(itanium_fill_name(name, "A"));
  ASSERT_TRUE(itanium_fill_ctor(member, itanium_ctor_kind::unified, &name));
  // The last argument does not limit the text: with 0 here and 100 below it comes out whole.
  EXPECT_EQ(itanium_print_alloc({}, tree, 0), "A::A");
  ASSERT_TRUE(itanium_fill_extended_operator(member, 0, &name));
  EXPECT_EQ(itanium_print_alloc({}, tree, 100), "A::operator A");
  ASSERT_TRUE(itanium_fill_dtor(member, itanium_dtor_kind::deleting, &name));

  // An empty name, a negative argument count, a kind that is none or out of range, and a null name
  // are all turned down.
  EXPECT_FALSE(itanium_fill_name(name, ""));
  EXPECT_FALSE(itanium_fill_extended_operator(member, -1, &name));
  EXPECT_FALSE(itanium_fill_ctor(member, itanium_ctor_kind::none, &name));
  EXPECT_FALSE(itanium_fill_dtor(member, itanium_dtor_kind{6}, &name));
  EXPECT_FALSE(itanium_fill_ctor(member, itanium_ctor_kind::unified, nullptr));
  // The failed fills must not have touched their nodes: `member` is still the destructor and
  // `name` still A.
  EXPECT_EQ(itanium_print_alloc({}, tree, 0), "A::~A");

  // The destructor now has itself as its name. The printer has to notice the loop and give no text
  // instead of following it without end.
  member.left = &member;
  EXPECT_EQ(itanium_print_alloc({}, tree, 0), std::nullopt);
}

TEST(DemangleItanium, PrintsAParsedTreeMoreThanOnce) {
  itanium_demangle_state state;
  // These options guide the parse alone. Printing takes its own, which is why the parameters show
  // below although {} is passed.
  itanium_init_info("_Z1fIJicEEvDpRT_", cpp, state);
  const itanium_component* tree = itanium_parse_mangled(state, true);
  // The tree is dereferenced next, so a failed parse has to end the test here.
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(itanium_print_alloc({}, *tree, 0), "void f<int, char>(int&, char&)");
  // The second text has to expand the pack from its start again, so the first printing may leave
  // no trace in the tree.
  EXPECT_EQ(itanium_print_alloc(DEMANGLE_RET_DROP, *tree, 0), "f<int, char>(int&, char&)");
}

}  // namespace
}  // namespace util
