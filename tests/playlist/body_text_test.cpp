// Playlist bodies as text: byte-order marks dropped, UTF-16 in either byte order made
// UTF-8, other bytes left alone.
#include "playlist/body_text.h"

#include <gtest/gtest.h>

#include <string>

namespace sonavire::playlist {
namespace {

// text (ASCII, or code units given as \u escapes in a u16string) as UTF-16 bytes.
std::string Utf16(std::u16string_view units, bool big_endian) {
  std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t u : units) {
    const char high = static_cast<char>(u >> 8);
    const char low = static_cast<char>(u & 0xFF);
    bytes += big_endian ? high : low;
    bytes += big_endian ? low : high;
  }
  return bytes;
}

TEST(BodyText, DropsTheUtf8MarkAndKeepsOtherBytes) {
  EXPECT_EQ(BodyText("\xEF\xBB\xBF[playlist]\r\n"), "[playlist]\r\n");
  EXPECT_EQ(BodyText("\xEF\xBB\xBF"), "");
  EXPECT_EQ(BodyText("[playlist]"), "[playlist]");
  EXPECT_EQ(BodyText("Caf\xE9 \xEF\xBB\xBF"), "Caf\xE9 \xEF\xBB\xBF");  // Latin-1, a mark inside
  EXPECT_EQ(BodyText(""), "");
}

TEST(BodyText, ConvertsUtf16InEitherByteOrder) {
  // "é", "€" (three bytes in UTF-8), "😀" (a surrogate pair), CR LF.
  const std::u16string units = u"#EXTM3U\r\n\u00E9\u20AC\U0001F600\r\n";
  const std::string utf8 = "#EXTM3U\r\n\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\r\n";
  EXPECT_EQ(BodyText(Utf16(units, false)), utf8);
  EXPECT_EQ(BodyText(Utf16(units, true)), utf8);
}

TEST(BodyText, Utf16SurrogatesWithoutTheirPartnerAndAnOddLastByte) {
  const std::string replacement = "\xEF\xBF\xBD";
  EXPECT_EQ(BodyText(Utf16(u"a\xD83D"
                           "b",
                           false)),
            "a" + replacement + "b");                               // high alone
  EXPECT_EQ(BodyText(Utf16(u"a\xDE00", true)), "a" + replacement);  // low alone
  EXPECT_EQ(BodyText(Utf16(u"\xD83D", false)), replacement);        // high at the end
  EXPECT_EQ(BodyText(Utf16(u"ab", false) + "c"), "ab");             // cut short
  EXPECT_EQ(BodyText(Utf16(std::u16string(1, u'\0'), false)), std::string(1, '\0'));
}

TEST(AppendUtf8, EncodesEveryLengthAndReplacesWhatIsNoCharacter) {
  const struct {
    char32_t code_point;
    std::string utf8;
  } cases[] = {
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},
      {0xDFFF, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendUtf8(out, c.code_point);
    EXPECT_EQ(out, c.utf8) << std::hex << static_cast<uint32_t>(c.code_point);
  }
}

}  // namespace
}  // namespace sonavire::playlist
