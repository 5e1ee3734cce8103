// The key of numbers is made from where the scan for a name saw numbers begin, and must be the key
// that a walk over the whole text makes. These are the texts where the two read a character
// differently.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "assembler/config/x86/statement_cache.h"
#include "assembler/config/x86/syntax/characters.h"
#include "assembler/config/x86/target_state.h"
#include "tests/assembler/started_assembler.h"

namespace kel::x86 {
namespace {

struct key_case {
  std::string_view text;
  bool takes_sites;  // whether the scan's sites serve, or the key walks the text
};

// The walked key, and the key made from the sites, of a text that names nothing.
void expect_same_key(std::string_view text, const NumberSites& sites) {
  const size_t operands = start_of_operands(text);
  const NumberedKey walked{text, operands};
  const NumberedKey from_sites{text, operands, sites};
  EXPECT_EQ(std::string{from_sites.text()}, std::string{walked.text()}) << text;
  const std::vector<kel_value> numbers{from_sites.numbers().begin(), from_sites.numbers().end()};
  EXPECT_EQ(numbers, std::vector<kel_value>(walked.numbers().begin(), walked.numbers().end()))
      << text;
}

TEST(NumberedKey, FromTheSitesOfAnAttScanIsTheWalkedKey) {
  constexpr key_case cases[] = {
      {"movl $5,%eax", true},
      {"movl %eax,-8(%ebp)", true},
      {"movl $-300,12(%esp,%eax,4)", true},
      {"addl $1,%eax", true},              // a value with a form of its own stays in the text
      {"movl $0x10,%eax", true},           // not a plain decimal, so there is no key
      {"leal 4(%eax,%ebx,8),%ecx", true},  // the scale is inside parentheses
      {"fadd %st(1),%st", true},
      {"mov ),9", true},                   // a closing parenthesis first does not hide the 9
      {"movl $2,$4,$5,$6,$7,%eax", true},  // more numbers than the key holds
      {"vaddps %zmm1,%zmm2,%zmm3", true},  // no number at all
      {"movl %a$5,%eax", false},           // the key sees a number behind the '$'
      {"x %12+2", false},                  // and one right behind the '%'
      {"add 4(%esp)%6", false},
      {"movl $5,\x05", false},  // a mark of the key's own
  };
  for (const key_case& c : cases) {
    NumberSites sites;
    ASSERT_FALSE(find_named_operand(c.text, start_of_operands(c.text), sites).has_value())
        << c.text;
    EXPECT_EQ(sites.is_complete(), c.takes_sites) << c.text;
    expect_same_key(c.text, sites);
  }
}

TEST(NumberedKey, WalksTheTextWhenTheScanStopsOrFindsAName) {
  // A scan that stops early, or meets a name, leaves the sites open.
  for (const std::string_view text : {"movl foo,4(%esp)", "movl $5,1b", "movl foo+bar,$4"}) {
    NumberSites sites;
    find_named_operand(text, start_of_operands(text), sites);
    EXPECT_FALSE(sites.is_complete()) << text;
    expect_same_key(text, sites);
  }
}

// Registers are looked up in Intel syntax, so the assembler is started, with its registers bare.
class IntelNumberedKey : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    start_assembler_for_tests();
    target_state& settings = change_target();
    settings.intel_syntax = true;
    settings.allow_naked_reg = true;
    identifier_chars.set('$', true);
  }
};

TEST_F(IntelNumberedKey, FromTheSitesOfTheScanIsTheWalkedKey) {
  constexpr key_case cases[] = {
      {"mov dword ptr [esp+344],5", true},
      {"mov byte ptr [esp + 251],-1", true},
      {"lea edi,[esp - 8]", true},  // a minus behind a blank
      {"sub esp,312", true},
      {"vaddps zmm1,zmm2,zmm3", true},  // digits in registers are no numbers
      {"mov ),9", true},
      {"fld st(1)", false},     // the register reaches past its word
      {"mov eax,%ecx", false},  // a marked register is read by the parser
      {"mov eax,\x05", false},
  };
  for (const key_case& c : cases) {
    NumberSites sites;
    ASSERT_FALSE(find_intel_named_operand(c.text, start_of_operands(c.text), sites).has_value())
        << c.text;
    EXPECT_EQ(sites.is_complete(), c.takes_sites) << c.text;
    expect_same_key(c.text, sites);
  }
}

}  // namespace
}  // namespace kel::x86
