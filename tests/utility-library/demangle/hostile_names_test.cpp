// Names that are made to exhaust the stack, the memory or the processor. Each is also tried in a
// small size, where it must be accepted, to show that its size is what it is refused for.

#include <pthread.h>

#include <functional>

#include "tests/utility-library/demangle/cases.h"

namespace util {
namespace {

using tests::repeated;

constexpr demangle_options any_language =
    DEMANGLE_AUTO | DEMANGLE_D | DEMANGLE_PARAMS | DEMANGLE_NO_DEPTH_LIMIT;

void expect_only_small_accepted(const std::function<std::string(size_t)>& name_of_size,
                                size_t large, size_t small = 3) {
  SCOPED_TRACE(name_of_size(3));
  EXPECT_TRUE(demangle_symbol(name_of_size(small), any_language).has_value());
  EXPECT_FALSE(demangle_symbol(name_of_size(large), any_language).has_value());
}

std::string in_base(size_t value, std::string_view digits) {
  const std::string leading = value < digits.size() ? "" : in_base(value / digits.size(), digits);
  return leading + digits[value % digits.size()];
}

std::string cpp_substitution(size_t index) {
  return "S" + (index == 0 ? "" : in_base(index - 1, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ")) + "_";
}

std::string rust_number(size_t value) {
  return in_base(value - 1, "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") + "_";
}

// A type that holds the one before it twice, `levels` times over. `first` numbers the first.
std::string doubling_cpp_type(size_t levels, size_t first) {
  std::string type = "Pi";
  for (size_t level = 0; level < levels; ++level)
    type = "Fv" + type + cpp_substitution(first + level) + "E";
  return type;
}

TEST(HostileNames, AMegabyteOfNestingIsRefused) {
  const struct {
    std::string head, open, middle, close, tail;
  } shapes[] = {
      {"_Z1f", "P", "i"},
      {"_Z1f", "K", "i"},
      {"_Z1f", "", "i", "i"},
      {"_Z1f", "A1_", "i"},
      {"_Z1f", "PFv", "i", "E"},
      {"_Z1f", "1AI", "i", "E"},
      {"_Z1fI", "J", "i", "E", "Evv"},
      {"_Z1fDT", "ng", "1a", "", "E"},
      {"_Z", "GA", "1fv"},
      {"_Z", "Z1fvE", "1x"},
      {"_Z", "Z", "1x", "E1x"},
      {"_ZN", "1a", "", "", "E"},
      {"_Z1fDpN", "1a", "", "", "E"},
      {"_Z1fv", ".a"},
      {"_R", "Nv", "C1a", "1b"},
      {"_R", "M", "C1a", "h"},
      {"_RIC1a", "R", "h", "", "E"},
      {"_RIC1a", "DIC1a", "h", "EEL_", "E"},
      {"_D1a", "A", "i"},
      {"_D1a", "PF", "i", "Zv"},
      {"_D", "1aFS", "1a", "Z1b", "Z"},
      {"_D", "__T", "1a", "Z", "Z"},
      {"_D", "__T1aS_D", "1a", "ZZ", "Z"},
      {"_D__T1aVAi", "A1", "n", "", "ZZ"},
  };
  for (const auto& shape : shapes) {
    const auto name_of_depth = [&](size_t depth) {
      return shape.head + repeated(shape.open, depth) + shape.middle +
             repeated(shape.close, depth) + shape.tail;
    };
    expect_only_small_accepted(name_of_depth, (1 << 20) / (shape.open + shape.close).size(), 200);
  }
}

// Runs the demangler in a thread with a small stack, as a tool's worker thread might have.
std::optional<std::string> demangled_on_small_stack(const std::string& name) {
  constexpr size_t small_stack = 256 * 1024;
  struct Job {
    const std::string* name;
    std::optional<std::string> text;
  } job{&name, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, small_stack);
  pthread_t thread;
  const auto run = [](void* argument) -> void* {
    Job& job = *static_cast<Job*>(argument);
    job.text = demangle_symbol(*job.name, any_language);
    return nullptr;
  };
  EXPECT_EQ(pthread_create(&thread, &attributes, run, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  return job.text;
}

// Without a limit on the length, the depth of the recursion is still bounded.
TEST(HostileNames, NestingOfAnyDepthFitsASmallStack) {
  const struct {
    std::string head, open, middle, close, tail;
  } shapes[] = {
      {"_Z1fDT", "ng", "1a", "", "E"},  {"_Z1fDT", "pl", "1a", "1a", "E"},
      {"_Z1fDT", "cl", "1a", "E", "E"}, {"_Z1f", "PFv", "i", "E", ""},
      {"_Z1f", "1AI", "i", "E", ""},    {"_Z1fI", "J", "i", "E", "Evv"},
      {"_Z1f", "P", "i", "", ""},       {"_R", "Nv", "C1a", "1b", ""},
      {"_D1a", "PF", "i", "Zv", ""},    {"_ZN", "1a", "1b", "", "E"},
  };
  for (const auto& shape : shapes) {
    const auto name_of_depth = [&](size_t depth) {
      return shape.head + repeated(shape.open, depth) + shape.middle +
             repeated(shape.close, depth) + shape.tail;
    };
    EXPECT_TRUE(demangled_on_small_stack(name_of_depth(3))) << name_of_depth(3);
    for (const size_t depth : {500, 2000, 5000, 20000}) {
      demangled_on_small_stack(name_of_depth(depth));
    }
  }
}

TEST(HostileNames, ExponentialOutputIsRefused) {
  expect_only_small_accepted([](size_t levels) { return "_Z1f" + doubling_cpp_type(levels, 0); },
                             100, 14);

  expect_only_small_accepted(
      [](size_t levels) {
        std::string path = "IC1a" + repeated("T", levels) + "h";
        for (size_t inner = path.size() - 1; levels-- > 0; --inner)
          path += "B" + rust_number(inner) + "E";
        return "_R" + path + "E";
      },
      100, 14);

  expect_only_small_accepted(
      [](size_t levels) { return "_D1fFHiiHQeQg" + repeated("HQgQi", levels) + "Zv"; }, 100, 10);
}

TEST(HostileNames, ExponentialWorkWithoutOutputIsRefused) {
  // Each level tries the next as a function's parameters, and then as a type.
  EXPECT_FALSE(demangle_symbol("_D1a" + repeated("FS1a", 100), any_language));
}

// Whether the arguments behind a conversion's parameter are the parameter's is found by reading
// them, and each level holds the next. Read again at each level, the innermost were read 2^levels
// times.
TEST(HostileNames, ArgumentsOfConversionsAreReadAFewTimesAtMost) {
  const struct {
    std::string_view level, text;
  } shapes[] = {{"T_I", "int, "}, {"PT_I", "int*, "}, {"KT_I", "int const, "}};
  for (const auto& [level, text] : shapes) {
    for (const size_t levels : {3, 100, 300}) {
      const std::string name =
          "_Z1fIiEvN1Acv1BI" + repeated(level, levels) + "i" + repeated("E", levels) + "EE";
      EXPECT_EQ(demangle_symbol(name, any_language),
                "void f<int>(A::operator B<" + repeated(text, levels) + "int>)")
          << name;
    }
  }
}

TEST(HostileNames, ASharedPatternIsSearchedForAPackOnce) {
  const std::string name = "_Z1fIJEEvDpF" + doubling_cpp_type(100, 1) + "T_E";
  EXPECT_EQ(demangle_symbol(name, any_language), "void f<>()");
}

TEST(HostileNames, ManySavedScopesNeedNoStack) {
  const std::string text = "void f<int>(" + repeated("A<int&>, ", 899) + "A<int&>)";
  EXPECT_EQ(demangle_symbol("_Z1fIiEv" + repeated("1AIRT_E", 900), any_language), text);
}

TEST(HostileNames, RustCountsAreBounded) {
  const auto binder = [](size_t count) { return "_RIC1aFG" + rust_number(count - 1) + "EuE"; };
  expect_only_small_accepted(binder, 1025, 1024);
  expect_only_small_accepted(binder, SIZE_MAX);
}

TEST(HostileNames, BackreferenceLoopsAreRefused) {
  for (const char* name : {"_RB_", "_RNvB1_1a", "_RNvB4_1aC1b", "_RNvB_1a", "_RIC1aB_E",
                           "_RIC1aTB3_EE", "_RIC1aDB_EL_E", "_RIC1aKB4_E", "_D1aPQb", "_D1aFDQcZv",
                           "_Z1fIPT_EvS1_", "_ZN1AcvT_IS0_EEv"}) {
    EXPECT_FALSE(demangle_symbol(name, any_language)) << name;
  }
}

}  // namespace
}  // namespace util
