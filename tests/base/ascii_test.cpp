// The blank rules side by side: which byte each one counts as blank, so that a rule
// taken for another (a CR trimmed from an HTTP value, a tab trimmed into a directory
// URL) shows here.

#include "base/ascii.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sonavire {
namespace {

TEST(BlankRules, EachCountsItsOwnBytes) {
  struct Case {
    char byte;
    bool space_or_tab;  // IsSpaceOrTab, TrimBlanks
    bool low_byte;      // IsBlank, TrimControlsAndSpaces
    bool whitespace;    // IsAsciiWhitespace, TrimAsciiWhitespace
    bool markup;        // IsMarkupSpace
    bool space;         // TrimSpaces
  };
  const std::vector<Case> cases = {
      {' ', true, true, true, true, true},         {'\t', true, true, true, true, false},
      {'\r', false, true, true, true, false},      {'\n', false, true, true, true, false},
      {'\v', false, true, true, false, false},     {'\f', false, true, true, false, false},
      {'\0', false, true, false, false, false},    {'\x1F', false, true, false, false, false},
      {'\x7F', false, false, false, false, false}, {'a', false, false, false, false, false},
      {'\xA0', false, false, false, false, false},
  };
  for (const Case& c : cases) {
    const std::string text = std::string(1, c.byte) + "x" + std::string(1, c.byte);
    const auto trimmed = [&](bool blank) { return blank ? std::string("x") : text; };
    EXPECT_EQ(IsSpaceOrTab(c.byte), c.space_or_tab) << int{c.byte};
    EXPECT_EQ(TrimBlanks(text), trimmed(c.space_or_tab)) << int{c.byte};
    EXPECT_EQ(IsBlank(std::string(3, c.byte)), c.low_byte) << int{c.byte};
    EXPECT_EQ(TrimControlsAndSpaces(text), trimmed(c.low_byte)) << int{c.byte};
    EXPECT_EQ(IsAsciiWhitespace(c.byte), c.whitespace) << int{c.byte};
    EXPECT_EQ(TrimAsciiWhitespace(text), trimmed(c.whitespace)) << int{c.byte};
    EXPECT_EQ(IsMarkupSpace(c.byte), c.markup) << int{c.byte};
    EXPECT_EQ(TrimSpaces(text), trimmed(c.space)) << int{c.byte};
  }
  EXPECT_TRUE(IsBlank(""));
  EXPECT_EQ(TrimBlanks(" \t "), "");
}

TEST(BlankRules, UnicodeBlanksAreWholeSequencesOnly) {
  struct Case {
    std::string text;
    size_t at;
    size_t length;
  };
  const std::vector<Case> cases = {
      {"\xC2\xA0", 0, 2},
      {"a\xE1\x9A\x80", 1, 3},
      {"\xE2\x80\x80", 0, 3},
      {"\xE2\x80\x8A", 0, 3},
      {"\xE2\x80\x8B", 0, 0},  // a zero-width space shows nothing
      {"\xE2\x80\xA8", 0, 3},
      {"\xE2\x80\xA9", 0, 3},
      {"\xE2\x80\xAF", 0, 3},
      {"\xE2\x81\x9F", 0, 3},
      {"\xE3\x80\x80", 0, 3},
      {"\xE2\x80\x93", 0, 0},  // en dash
      {"\xE2\x80", 0, 0},      // cut short
      {"\xA0", 0, 0},          // a Latin-1 no-break space is no UTF-8
      {"\xC2\xA0", 1, 0},      // not at the start of the sequence
      {" ", 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UnicodeBlankLength(c.text, c.at), c.length) << c.text << " at " << c.at;
}

TEST(HexDigitValue, ReadsBothCases) {
  const std::string digits = "0123456789abcdefABCDEF";
  for (size_t i = 0; i < digits.size(); ++i)
    EXPECT_EQ(HexDigitValue(digits[i]), i < 16 ? int(i) : int(i) - 6);
  for (const char c : std::string("gG/:@`\x80 ")) EXPECT_EQ(HexDigitValue(c), -1) << int{c};
}

}  // namespace
}  // namespace sonavire
