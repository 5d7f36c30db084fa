#include "presets/text_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace sonavire {
namespace {

// A fallback no row parses to, so a failed parse cannot pass for a parsed 0.
constexpr int32_t kFallback = -77;

struct IntCase {
  std::string text;
  int32_t expected;
};

TEST(ParseInt32Or, FollowsTheIntegerRules) {
  const IntCase cases[] = {
      // decimal
      {"0", 0},
      {"123", 123},
      {"+5", 5},
      {"-5", -5},
      {"-0", 0},
      {"007", 7},  // no octal
      {"010", 10},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", kFallback},
      {"-2147483649", kFallback},
      {"99999999999999999999999", kFallback},
      // leading spaces only, nothing after the digits
      {" 12", 12},
      {"      12", 12},
      {"12 ", kFallback},
      {"\t12", kFallback},
      {"12\t", kFallback},
      {"\xA0"
       "12",
       kFallback},
      {"1 2", kFallback},
      {"12abc", kFallback},
      {"128k", kFallback},
      {"1.5", kFallback},
      {"1e3", kFallback},
      {"--1", kFallback},
      {"+-1", kFallback},
      // hexadecimal, every prefix, either case of digits
      {"$10", 16},
      {"x1f", 31},
      {"X1F", 31},
      {"0x2000", 8192},
      {"0X2000", 8192},
      {"  $ff", 255},
      {"$0000000000FF", 255},
      {"$7FFFFFFF", 2147483647},
      {"$80000000", INT32_MIN},
      {"0xFFFFFFFF", -1},
      {"$100000000", kFallback},
      {"0x1G", kFallback},
      {"0xx1", kFallback},
      {"00x1", kFallback},
      {"0b1", kFallback},
      {"$ ff", kFallback},
      {"0x-1", kFallback},
      // a sign and a hexadecimal prefix do not mix
      {"-$1", kFallback},
      {"+$1", kFallback},
      {"-0x1", kFallback},
      // nothing to parse
      {"", kFallback},
      {"   ", kFallback},
      {"-", kFallback},
      {"+", kFallback},
      {"$", kFallback},
      {"x", kFallback},
      {"X", kFallback},
      {"0x", kFallback},
      {"0X", kFallback},
      {"abc", kFallback},
  };
  for (const IntCase& c : cases)
    EXPECT_EQ(ParseInt32Or(c.text, kFallback), c.expected) << "text: \"" << c.text << "\"";
}

TEST(ParseInt32Or, ReturnsTheGivenFallback) {
  EXPECT_EQ(ParseInt32Or("abc", 0), 0);
  EXPECT_EQ(ParseInt32Or("", 42), 42);
  EXPECT_EQ(ParseInt32Or("7", 42), 7);
}

TEST(AsciiSameText, IgnoresOnlyTheCaseOfAsciiLetters) {
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {"stream:8000", "STREAM:8000", true},
      {"", "", true},
      {"abc", "abcd", false},
      {"\xE9", "\xC9", false},  // Latin-1 e acute against E acute
      {"\xE9", "\xE9", true},
      {"[", "{", false},  // these differ by the case bit but are no letters
      {"@", "`", false},
      {"^", "~", false},
      {std::string("a\0b", 3), std::string("A\0B", 3), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AsciiSameText(c.a, c.b), c.same) << "\"" << c.a << "\" vs \"" << c.b << "\"";
}

TEST(AsciiUpperCase, ChangesOnlyAsciiLetters) {
  EXPECT_EQ(AsciiUpperCase("abc XyZ 09 [{`@~] \xE9\xFF"), "ABC XYZ 09 [{`@~] \xE9\xFF");
}

TEST(IsBlank, TreatsBytesUpToSpaceAsBlank) {
  struct Case {
    std::string text;
    bool blank;
  };
  const Case cases[] = {
      {"", true},     {"   ", true},   {std::string("\t\r\n\x01\0 ", 6), true},
      {" a ", false}, {"\xA0", false},  // no-break space is not blank
      {" !", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsBlank(c.text), c.blank) << "\"" << c.text << "\"";
}

}  // namespace
}  // namespace sonavire
