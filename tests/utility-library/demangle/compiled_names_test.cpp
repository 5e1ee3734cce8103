// C++ names as a compiler makes them.

#include <gmock/gmock.h>

#include <set>

#include "tests/support/process.h"
#include "tests/utility-library/demangle/cases.h"
#include "utility-library/characters.h"

namespace util {
namespace {

using ::testing::Contains;

// The source form of each mangled name in the compiler's output. None may be refused.
std::vector<std::string> demangled_symbols_of(const std::string& source) {
  // The source goes in on standard input and the assembly comes back on standard output, so no
  // file is written. A clang++ that run_tool can start is needed.
  const std::string assembly = tests::run_tool(
      {"clang++", "-std=c++20", "-w", "-S", "-xc++", "-o-", "-"}, {.input = source});
  // A symbol turns up many times in assembly, at its definition and at its uses. The set has each
  // one demangled once.
  std::set<std::string> words;
  std::string word;
  for (const char c : assembly) {
    // A dot ends a word, so a suffix such as .cold is cut off and the name in front of it is
    // tested alone.
    if (is_letter_or_digit(c) || c == '_' || c == '$') {
      word += c;
    } else {
      // The exchange leaves the word empty for the next one. Two separators in a row store an
      // empty word, which the prefix test below drops along with mnemonics, registers and
      // directives.
      words.insert(std::exchange(word, {}));
    }
  }

  std::vector<std::string> texts;
  for (const std::string& name : words) {
    if (!name.starts_with("_Z")) continue;
    // Names of the standard library can be longer than the 1024 characters that are accepted
    // without DEMANGLE_NO_DEPTH_LIMIT.
    texts.push_back(tests::demangled(name, DEMANGLE_PARAMS | DEMANGLE_NO_DEPTH_LIMIT));
    // A refusal is reported with its name, and the loop goes on, so one run shows all the names
    // that fail.
    EXPECT_NE(texts.back(), tests::refused) << name;
  }
  return texts;
}

// Templates and inline functions reach the assembly only when something uses them, which is what
// use() in the source is for. A declaration added there as a template needs a call as well.
TEST(CompiledNames, ReadAsTheirDeclarations) {
  const std::vector<std::string> texts = demangled_symbols_of(R"(
    namespace n {
      template <class T, int N = 2> struct V { static const bool ok = true; using type = T; };
      struct A {
        void m(const volatile int*, A&&) const& {}
        template <class T> operator T*() { return nullptr; }
        int x;
      };
      void repeat(V<A>, V<V<A>>*, const V<A>&, A) {}
    }
    struct B { virtual void f(); int b; };
    struct C { virtual void g(); };
    struct D : B, C { void g() override; ~D(); };
    void D::g() {}
    D::~D() {}
    void declarators(int (*(*)(char))[3], void (n::A::*)() const, int n::A::*, void (&)() noexcept) {}
    template <class... T> void forward(T&&...) {}
    template <class... T> auto sum(T... t) -> decltype((t + ... + 1)) { return 0; }
    template <class T> auto member(T t) -> decltype(t.x * 2) { return 0; }
    template <class T> typename n::V<T, n::V<T>::ok>::type dependent(T t) { return t; }
    template <template <class, int> class W, int N> void bound(W<char, N>, char (&)[N + 1]) {}
    template <auto... X> void values() {}
    template <class T, class... Rest> void packed() {}
    inline int local(int i) {
      static int once = i;
      return [](long) { return 1; }(1) + [](auto a) { return a; }(2);
    }
    void use(n::A a, char (&text)[3]) {
      a.m(a, {});
      forward(a, 1.0);
      sum(1, 2L);
      member(a);
      dependent('c');
      bound(n::V<char>{}, text);
      values<-1, 2U, true, 'a', &n::A::x>();
      packed<n::V<int>>();
      local(0);
    })");
  // The mangled name of a function template holds its return type and that of a plain function
  // does not, hence "void forward<...>" but "n::repeat(...)". The thunk exists because C is the
  // second base of D, so a call through C must first adjust the object's address. Both lambdas in
  // local() are #1, since lambdas are numbered apart for each signature.
  for (const char* declaration : {
           "n::A::m(int const volatile*, n::A&&) const &",
           "n::A::operator int const volatile*<int const volatile>()",
           "n::repeat(n::V<n::A, 2>, n::V<n::V<n::A, 2>, 2>*, n::V<n::A, 2> const&, n::A)",
           "D::~D()",
           "vtable for D",
           "non-virtual thunk to D::g()",
           "declarators(int (*(*)(char)) [3], void (n::A::*)() const, int n::A::*, void (&)() "
           "noexcept)",
           "void forward<n::A&, double>(n::A&, double&&)",
           "decltype (({parm#1}+...+(1))) sum<int, long>(int, long)",
           "decltype (({parm#1}.x)*(2)) member<n::A>(n::A)",
           "n::V<char, n::V<char>::ok>::type dependent<char>(char)",
           "void bound<n::V, 2>(n::V<char, 2>, char (&) [(2)+(1)])",
           "void values<-1, 2u, true, (char)97, &n::A::x>()",
           "void packed<n::V<int, 2> >()",  // behind the last argument, an empty pack
           "guard variable for local(int)::once",
           "local(int)::{lambda(long)#1}::operator()(long) const",
           "auto local(int)::{lambda(auto:1)#1}::operator()<int>(int) const",
       }) {
    // The whole text must be equal, not just a part of it. Other symbols that the compiler emits
    // do no harm.
    EXPECT_THAT(texts, Contains(declaration));
  }
}

// The real check is made inside demangled_symbols_of, which fails for each refused name.
TEST(CompiledNames, AllOfTheStandardLibraryDemangle) {
  const std::vector<std::string> texts = demangled_symbols_of(R"(
    #include <algorithm>
    #include <chrono>
    #include <functional>
    #include <future>
    #include <map>
    #include <memory>
    #include <optional>
    #include <regex>
    #include <sstream>
    #include <tuple>
    #include <unordered_map>
    #include <variant>
    using namespace std;
    template <class... T> auto sum(T... t) -> decltype((t + ...)) { return (t + ...); }
    int use(string s) {
      map<string, vector<optional<int>>> m{{s, {1}}};
      unordered_map<int, shared_ptr<wstring>> u{{1, make_shared<wstring>()}};
      variant<int, string, tuple<char, double>> v = s;
      visit([](auto&&... x) { return sizeof...(x); }, v);
      function<int(int)> f = bind(plus<>{}, placeholders::_1, 2);
      vector<unique_ptr<int[]>> p(3);
      stable_sort(p.begin(), p.end(), [](const auto& a, const auto& b) { return a < b; });
      stringstream out;
      out << async([&] { return chrono::seconds{1} + chrono::minutes{2}; }).get().count();
      return regex_match(s, regex{s}) + apply([](auto... x) { return sum(x...); }, tuple_cat(tuple{1}, pair{2, 3L}));
    }
  )");
  // Without this bound the test would also pass if the compiler failed and gave no names at all.
  EXPECT_GT(texts.size(), 3000U);
  // The second argument, true, is a default of the constructor template, so this text depends on
  // the standard library that clang++ compiles against.
  EXPECT_THAT(texts, Contains("std::optional<int>::optional<int, true>(int&&)"));
}

}  // namespace
}  // namespace util
