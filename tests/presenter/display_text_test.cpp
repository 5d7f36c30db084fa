#include "presenter/display_text.h"

#include <gtest/gtest.h>

#include <string>

namespace sonavire {
namespace {

TEST(ToDisplayUtf8, ValidUtf8PassesUnchanged) {
  const char* cases[] = {
      "",
      "Plain ASCII - Song",
      "Caf\xC3\xA9",             // U+00E9
      "\xE2\x82\xAC 5",          // U+20AC
      "\xF0\x9F\x8E\xB5 music",  // U+1F3B5
      "\xF4\x8F\xBF\xBF",        // U+10FFFF, the last code point
      "\xED\x9F\xBF",            // U+D7FF, just below the surrogates
  };
  for (const char* bytes : cases) EXPECT_EQ(ToDisplayUtf8(bytes), bytes) << bytes;
}

TEST(ToDisplayUtf8, AnythingElseReadsAsWindows1252) {
  struct Case {
    std::string bytes;
    std::string expected;
  };
  const Case cases[] = {
      {"Caf\xE9", "Caf\xC3\xA9"},    // Latin-1 range
      {"\x80 5", "\xE2\x82\xAC 5"},  // euro sign
      {"\x93quoted\x94", "\xE2\x80\x9Cquoted\xE2\x80\x9D"},
      {"\x9F", "\xC5\xB8"},                                                  // Y with diaeresis
      {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},  // undefined: C1
      {"\xFF", "\xC3\xBF"},
      // One bad sequence makes the whole text Windows-1252, valid-looking parts included.
      {"\xC3\xA9\xE9", "\xC3\x83\xC2\xA9\xC3\xA9"},
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                                  // overlong '/'
      {"\xE0\x80\xAF", "\xC3\xA0\xE2\x82\xAC\xC2\xAF"},                  // overlong, three bytes
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},                  // a surrogate
      {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},  // above U+10FFFF
      {"ab\xE2\x82", "ab\xC3\xA2\xE2\x80\x9A"},                          // cut short at the end
  };
  for (const Case& c : cases) EXPECT_EQ(ToDisplayUtf8(c.bytes), c.expected) << c.bytes;
}

TEST(ToDisplayUtf8, EveryByteGivesValidUtf8) {
  for (int byte = 1; byte < 256; ++byte) {
    const std::string bytes(1, static_cast<char>(byte));
    const std::string shown = ToDisplayUtf8(bytes);
    EXPECT_FALSE(shown.empty()) << byte;
    EXPECT_TRUE(IsValidUtf8(shown)) << byte;
  }
}

}  // namespace
}  // namespace sonavire
