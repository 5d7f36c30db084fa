// The text codec on its own, a table per converter: the edges of each UTF-8 length,
// surrogates paired, alone and out of order, UTF-16 of odd length, the bytes
// Windows-1252 moves, what IsValidUtf8 refuses, cuts inside a character, and which bytes
// percent-encoding leaves as they are.

#include "base/text_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sonavire {
namespace {

// Runs the converters over tables that pair an input with the exact bytes expected back, one row
// per edge. Some checks feed one result into another call: what AppendUtf8 writes must pass
// IsValidUtf8, and percent-encoded text is encoded a second time to show that it stays the same.
// The tests share nothing but this read-only constant, so their order does not matter. It is
// U+FFFD, the replacement character, in UTF-8, expected wherever the input stands for no
// character.
const std::string kFffd = "\xEF\xBF\xBD";

TEST(AppendUtf8, WritesEachLengthToItsEdgesAndReplacesWhatIsNoCharacter) {
  struct Case {
    char32_t code_point;
    std::string utf8;
  };
  // The rows sit on both sides of each change of length: 0x7F takes one byte and 0x80 two, 0x7FF
  // two and 0x800 three, 0xFFFF three and 0x10000 four. As a worked case, 0x1F3B5 splits into the
  // bit groups 000, 011111, 001110 and 110101, which gives F0 9F 8E B5.
  const std::vector<Case> cases = {
      {0x00, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD7FF, "\xED\x9F\xBF"},
      {0xD800, kFffd},  // surrogates stand for nothing on their own
      {0xDBFF, kFffd},
      {0xDC00, kFffd},
      {0xDFFF, kFffd},
      {0xE000, "\xEE\x80\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F3B5, "\xF0\x9F\x8E\xB5"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x110000, kFffd},  // beyond Unicode
      {0xFFFFFFFF, kFffd},
  };
  for (const Case& c : cases) {
    // Starting from a non-empty string shows that the function appends and leaves the earlier text
    // alone.
    std::string out = "x";
    AppendUtf8(out, c.code_point);
    EXPECT_EQ(out, "x" + c.utf8) << std::hex << static_cast<uint32_t>(c.code_point);
    // This holds for the replaced code points too: a surrogate must never come out as its own
    // three-byte form, which IsValidUtf8 refuses.
    EXPECT_TRUE(IsValidUtf8(out)) << std::hex << static_cast<uint32_t>(c.code_point);
  }
}

TEST(Utf16ToUtf8, PairsSurrogatesReplacesLoneOnesAndDealsWithAnOddLastByte) {
  // Units as little-endian bytes; each case is also read big-endian from the swapped bytes.
  struct Case {
    const char* label;
    std::u16string units;
    // Kept apart from the units because half a unit has no byte order: the same byte ends both the
    // little-endian and the big-endian input.
    std::string extra;     // bytes after the units (an odd last byte)
    std::string dropped;   // OddLastByte::kDropped
    std::string replaced;  // OddLastByte::kReplaced
  };
  // The pair D83C DFB5 gives 0x10000 + (0x3C << 10) + 0x3B5 = 0x1F3B5. Where a high surrogate is
  // followed by half a unit, kReplaced expects two replacement characters, one for the lone
  // surrogate and one for the odd byte, and kDropped only the first. Some literals are split
  // before an "a" because a hex escape takes in every hex digit that follows it. Texts holding a
  // NUL are given their length, or they would end there.
  const std::vector<Case> cases = {
      {"empty", u"", "", "", ""},
      {"ASCII and a NUL", std::u16string(u"a\0b", 3), "", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"two and three bytes", u"\u00E9\u20AC", "", "\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC"},
      {"a pair is four bytes", u"\xD83C\xDFB5", "", "\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},
      {"the highest pair", u"\xDBFF\xDFFF", "", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"a high one before a letter",
       u"\xD83C"
       "a",
       "", kFffd + "a", kFffd + "a"},
      {"a high one at the end", u"a\xD83C", "", "a" + kFffd, "a" + kFffd},
      {"a low one alone",
       u"\xDFB5"
       "a",
       "", kFffd + "a", kFffd + "a"},
      {"low then high: two lone ones", u"\xDFB5\xD83C", "", kFffd + kFffd, kFffd + kFffd},
      {"two highs, then a low: the second pairs", u"\xD83C\xD83C\xDFB5", "", kFffd + "\xF0\x9F\x8E\xB5",
       kFffd + "\xF0\x9F\x8E\xB5"},
      {"a byte-order mark is a character",
       u"\xFEFF"
       "a",
       "",
       "\xEF\xBB\xBF"
       "a",
       "\xEF\xBB\xBF"
       "a"},
      {"an odd last byte", u"ab", "c", "ab", "ab" + kFffd},
      {"a single byte", u"", "c", "", kFffd},
      {"a high one, then half a unit", u"\xD83C", "\x3C", kFffd, kFffd + kFffd},
  };
  for (const Case& c : cases) {
    std::string little, big;
    for (const char16_t unit : c.units) {
      // The unit 0x20AC, for example, becomes AC 20 in the little-endian text and 20 AC in the
      // big-endian one.
      const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
      little += {low, high};
      big += {high, low};
    }
    little += c.extra;
    big += c.extra;
    EXPECT_EQ(Utf16ToUtf8(little, ByteOrder::kLittleEndian, OddLastByte::kDropped), c.dropped) << c.label;
    EXPECT_EQ(Utf16ToUtf8(little, ByteOrder::kLittleEndian, OddLastByte::kReplaced), c.replaced) << c.label;
    EXPECT_EQ(Utf16ToUtf8(big, ByteOrder::kBigEndian, OddLastByte::kDropped), c.dropped) << c.label;
    EXPECT_EQ(Utf16ToUtf8(big, ByteOrder::kBigEndian, OddLastByte::kReplaced), c.replaced) << c.label;
  }
}

TEST(SingleByteEncodings, Latin1IsTheCodePointAndWindows1252MovesOnly0x80To0x9F) {
  struct Case {
    // Unsigned, so that values from 0x80 up fit without narrowing and a failure message prints
    // them as 80 to ff, not as negative numbers.
    unsigned char byte;
    std::string latin1;
    std::string windows1252;
  };
  // Both encodings agree outside 0x80 to 0x9F: 0xE9 is U+00E9 in each, so C3 A9. Inside that range
  // 0x80 is U+0080 in Latin-1 but U+20AC in Windows-1252, two bytes against three. The five bytes
  // that Windows-1252 leaves undefined are all here, and must come out as in Latin-1.
  const std::vector<Case> cases = {
      {0x00, std::string(1, '\0'), std::string(1, '\0')},
      {0x41, "A", "A"},
      {0x7F, "\x7F", "\x7F"},
      {0x80, "\xC2\x80", "\xE2\x82\xAC"},  // the euro sign
      {0x81, "\xC2\x81", "\xC2\x81"},      // undefined in Windows-1252: the C1 control
      {0x8D, "\xC2\x8D", "\xC2\x8D"},
      {0x8F, "\xC2\x8F", "\xC2\x8F"},
      {0x90, "\xC2\x90", "\xC2\x90"},
      {0x92, "\xC2\x92", "\xE2\x80\x99"},  // right single quotation mark
      {0x9D, "\xC2\x9D", "\xC2\x9D"},
      {0x9F, "\xC2\x9F", "\xC5\xB8"},  // Y with diaeresis
      {0xA0, "\xC2\xA0", "\xC2\xA0"},
      {0xE9, "\xC3\xA9", "\xC3\xA9"},
      {0xFF, "\xC3\xBF", "\xC3\xBF"},
  };
  for (const Case& c : cases) {
    const std::string byte(1, static_cast<char>(c.byte));
    EXPECT_EQ(Latin1ToUtf8(byte), c.latin1) << std::hex << int{c.byte};
    EXPECT_EQ(Windows1252ToUtf8(byte), c.windows1252) << std::hex << int{c.byte};
  }
  // A whole text mixes ASCII, a byte that keeps its value and one that is moved. The literal is
  // split before the 5, which would otherwise be read as part of the hex escape.
  EXPECT_EQ(Windows1252ToUtf8("caf\xE9 \x80"
                              "5"),
            "caf\xC3\xA9 \xE2\x82\xAC"
            "5");
}

TEST(IsValidUtf8, TakesShortestFormsOfScalarValuesOnly) {
  struct Case {
    const char* label;
    std::string bytes;
    bool valid;
  };
  // The overlong rows decode to values that fit a shorter form: C0 AF would be 0x2F, E0 9F BF
  // 0x7FF and F0 8F BF BF 0xFFFF. ED A0 80 would be 0xD800, the first surrogate, and F4 90 80 80
  // would be 0x110000, one past the last code point. Each of these has well-formed continuation
  // bytes, so a check of the bit patterns alone would let them through.
  const std::vector<Case> cases = {
      {"empty", "", true},
      {"ASCII with a NUL", std::string("a\0b", 3), true},
      {"each length", "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true},
      {"overlong two bytes", "\xC0\xAF", false},
      {"overlong two bytes, C1", "\xC1\xBF", false},
      {"overlong three bytes", "\xE0\x9F\xBF", false},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
      {"a surrogate", "\xED\xA0\x80", false},
      {"the last before the surrogates", "\xED\x9F\xBF", true},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"a lead byte F5", "\xF5\x80\x80\x80", false},
      {"a continuation byte alone", "\x80", false},
      {"cut short", "\xE2\x82", false},
      {"cut short at the end of a text", "ok\xF0\x9F\x8E", false},
      {"a continuation byte missing", "\xE2\x28\xA1", false},
      {"Latin-1", "caf\xE9", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.label;
}

TEST(CutAtCharacter, NeverSplitsASequence) {
  const std::string note = "\xF0\x9F\x8E\xB5";  // four bytes
  struct Case {
    std::string text;
    size_t max_bytes;
    std::string kept;
  };
  // The limit counts bytes, not characters, and one beyond the end keeps the whole text. In "a"
  // plus the note, the sequence fills bytes 1 to 4, so limits of 2 and 4 both fall back to 1,
  // while 5 keeps it whole.
  const std::vector<Case> cases = {
      {"abc", 3, "abc"},
      {"abc", 10, "abc"},
      {"abc", 2, "ab"},
      {"abc", 0, ""},
      {"a" + note, 4, "a"},  // inside the sequence: back to its start
      {"a" + note, 2, "a"},
      {"a" + note, 1, "a"},
      {"a" + note, 5, "a" + note},
      {"a" + note + "b", 5, "a" + note},
      {"\xC3\xA9\xC3\xA9", 3, "\xC3\xA9"},
      // Continuation bytes after a byte that starts no sequence: taken for one
      // sequence with that byte, so the cut goes before it.
      {"ab\x80\x80\x80", 4, "a"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CutAtCharacter(c.text, c.max_bytes), c.kept) << c.text << " " << c.max_bytes;
}

TEST(PercentEncode, LeavesTheUnreservedBytesAndWritesEveryOtherOneInUpperCaseHex) {
  std::string every_byte;
  // The counter is an int because an 8-bit one could never reach 256 and the loop would not end.
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  const std::string encoded = PercentEncode(every_byte);
  std::string expected;
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    static constexpr char kHex[] = "0123456789ABCDEF";
    // The digits are taken from b, not c: where char is signed, c is negative from 0x80 up and
    // would index outside the table. For 0xE9 the indexes are 14 and 9, giving %E9.
    expected += unreserved ? std::string(1, c) : std::string{'%', kHex[b >> 4], kHex[b & 15]};
  }
  EXPECT_EQ(encoded, expected);
  // The reserved characters are delimiters of a URL: in a value they are encoded.
  EXPECT_EQ(PercentEncode(":/?#[]@!$&'()*+,;="), "%3A%2F%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D");
  // Without the extra arguments a percent sign is plain data, so the one after 50 becomes %25, and
  // the two UTF-8 bytes of the accented letter are escaped one by one.
  EXPECT_EQ(PercentEncode("caf\xC3\xA9 50%"), "caf%C3%A9%2050%25");
}

TEST(PercentEncode, KeepsEscapesAlreadyThereWhenAskedTo) {
  // Everything but the space and '%' kept, escapes kept as they are.
  const ByteSet kept = ByteSet::Range(0x00, 0xFF).Remove(" %");
  struct Case {
    std::string text;
    std::string encoded;
  };
  // An escape is a percent sign with two hex digits after it. In "%%41" the first sign is followed
  // by "%4", so it becomes %25, while the second begins a real escape and stays.
  const std::vector<Case> cases = {
      {"%41", "%41"},   {"%e9%C3", "%e9%C3"},                  // lower-case digits stay as written
      {"a b", "a%20b"}, {"100%", "100%25"},   {"%4", "%254"},  // cut short at the end
      {"%4g", "%254g"}, {"%%41", "%25%41"},   {"%20%", "%20%25"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PercentEncode(c.text, kept, ExistingEscapes::kKept), c.encoded) << c.text;
    // Encoding the result again must change nothing: "100%" becomes "100%25", whose %25 is now an
    // escape and is kept.
    EXPECT_EQ(PercentEncode(c.encoded, kept, ExistingEscapes::kKept), c.encoded) << "twice: " << c.text;
  }
  // With kEncoded the same text is taken literally, so its percent sign is escaped and decoding
  // once gives back "%41".
  EXPECT_EQ(PercentEncode("%41", kept, ExistingEscapes::kEncoded), "%2541");
}

TEST(ByteSet, HoldsWhatItWasGiven) {
  const ByteSet all = ByteSet::Range(0x00, 0xFF);
  const ByteSet high = ByteSet::Range(0x80, 0xFF);
  // The NUL is passed as a string of length one, since a plain C string would end before it. After
  // the chain only "a" and NUL are left.
  const ByteSet some = ByteSet("az").Add(std::string(1, '\0')).Remove("z");
  for (int b = 0; b < 256; ++b) {
    // Where char is signed, the upper half of the bytes reaches Has as negative values, so this
    // also checks that they are looked up as 0x80 to 0xFF. Both ends of a range belong to it: 0x80
    // and 0xFF are in the high set, 0x7F is not.
    const char c = static_cast<char>(b);
    EXPECT_TRUE(all.Has(c)) << b;
    EXPECT_EQ(high.Has(c), b >= 0x80) << b;
    EXPECT_EQ(some.Has(c), b == 'a' || b == 0) << b;
  }
}

}  // namespace
}  // namespace sonavire
