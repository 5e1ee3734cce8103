// A lone short decimal number is read by a shortcut, which must give what the general parser gives.
// A unary "+" in front of a number sends it down the general path with the same value, so each
// expression is compared with itself behind a "+".

#include <random>

#include "tests/end-to-end/data-and-symbols/cases.h"

namespace tests {
namespace {

// The value of ".fill" is read as an absolute expression.
const Lines directives = {".byte", ".short",   ".long",    ".quad",
                          ".octa", ".uleb128", ".sleb128", ".fill 1, 4,"};

const Lines chosen_expressions = {
    "0",         "7",          "-7",         "00",         "-0",    "09",         "255",
    "256",       "-128",       "-129",       "65535",      "65536", "4294967295", "4294967296",
    "999999999", "1000000000", "-999999999", "123456789 ", "1 2",   "1 x",        "1 shl 2",
    "3 mod 2",   "6 and 3",    "1 + 2",      "1+2",        "2*3",   "1, 2",       "-1, 5",
    "1 ,2",      "5;.byte 6",  "8 ",         "1 (2)",      "1 -2",  "1 _x",       "1 .x",
    "1 \"a\"",   "2 is_stmt 0"};

// Numbers of every length about the shortcut's limit, with what may follow them.
Lines random_expressions() {
  const Lines followers = {"", " ", ",3", " 4", " shl 1", " and 7", " x", " -1", "+1", "*2", " ;"};
  std::mt19937 random{4242};
  const auto pick = [&random](size_t count) {
    return std::uniform_int_distribution<size_t>{0, count - 1}(random);
  };
  Lines expressions;
  for (int round = 0; round < 400; ++round) {
    std::string number = pick(3) == 0 ? "-" : "";
    if (pick(8) == 0) number += '0';
    for (size_t digits = 1 + pick(11); digits > 0; --digits)
      number += static_cast<char>('0' + pick(10));
    expressions.push_back(number + followers[pick(followers.size())]);
  }
  return expressions;
}

struct Outcome {
  std::string data;
  std::string messages;
  int status = 0;
};

Outcome assemble_each(const std::string& heading, const Lines& expressions,
                      const std::string& sign) {
  std::string source = heading + ".data\n";
  for (const std::string& expression : expressions) {
    for (const std::string& directive : directives)
      source += directive + " " + sign + expression + "\n";
  }
  const Assembly result = assemble(source, {"-Z"});
  return {result.has_object ? result.bytes(".data") : "", result.messages(), result.status};
}

bool operator==(const Outcome& a, const Outcome& b) {
  return a.data == b.data && a.messages == b.messages && a.status == b.status;
}

// All the expressions in one run; one run for each when they disagree, to name the culprits.
void expect_shortcut_agrees(const std::string& heading, const Lines& expressions) {
  if (assemble_each(heading, expressions, "") == assemble_each(heading, expressions, "+")) return;
  ADD_FAILURE() << "the shortcut disagrees";
  for (const std::string& expression : expressions) {
    const Outcome shortcut = assemble_each(heading, {expression}, "");
    const Outcome general = assemble_each(heading, {expression}, "+");
    EXPECT_EQ(to_hex(shortcut.data), to_hex(general.data)) << expression;
    EXPECT_EQ(shortcut.messages, general.messages) << expression;
    EXPECT_EQ(shortcut.status, general.status) << expression;
  }
}

TEST(LoneNumbers, ShortcutAgreesWithTheGeneralParserOnChosenExpressions) {
  expect_shortcut_agrees("", chosen_expressions);
  expect_shortcut_agrees(".intel_syntax noprefix\n", chosen_expressions);
}

TEST(LoneNumbers, ShortcutAgreesWithTheGeneralParserOnRandomExpressions) {
  const Lines expressions = random_expressions();
  expect_shortcut_agrees("", expressions);
  expect_shortcut_agrees(".intel_syntax noprefix\n", expressions);
}

// The words of Intel syntax are operators there, and only there.
TEST(LoneNumbers, AWordBehindANumberIsAnOperatorOnlyInIntelSyntax) {
  EXPECT_EQ(assemble(".intel_syntax noprefix\n.data\n.byte 1 shl 2").bytes(".data"), "\x04");
  const Assembly att = assemble(".data\n.byte 1 shl 2", {"-Z"});
  EXPECT_EQ(att.bytes(".data"), "\x01");
  EXPECT_NE(att.messages().find("junk"), std::string::npos) << att.messages();
}

}  // namespace
}  // namespace tests
