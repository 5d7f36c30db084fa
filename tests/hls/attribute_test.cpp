// The value grammar and attribute lists of playlist tags: what is accepted, and that
// everything else is refused instead of read in part.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "hls/attribute_list.h"
#include "hls/attribute_values.h"

namespace sonavire::hls {
namespace {

// Blanks around the number are dropped, but one between digits ("1 2") refuses the whole value.
TEST(AttributeValues, DecimalIntegers) {
  EXPECT_EQ(ParseDecimalInteger("0"), 0u);
  EXPECT_EQ(ParseDecimalInteger(" 128000\t"), 128000u);
  EXPECT_EQ(ParseDecimalInteger("18446744073709551615"), std::numeric_limits<uint64_t>::max());
  // 18446744073709551616 is 2^64, one past the largest uint64_t: unchecked arithmetic would wrap
  // it to 0, so overflow has to be detected.
  for (const char* bad :
       {"", " ", "18446744073709551616", "99999999999999999999", "-1", "+1", "1.0", "0x10", "1 2", "12a"})
    EXPECT_EQ(ParseDecimalInteger(bad), std::nullopt) << '"' << bad << '"';
}

TEST(AttributeValues, DecimalFloats) {
  EXPECT_EQ(ParseDecimalFloat("10"), 10.0);
  EXPECT_EQ(ParseDecimalFloat("9.976"), 9.976);
  EXPECT_EQ(ParseDecimalFloat(".5"), 0.5);
  EXPECT_EQ(ParseDecimalFloat("5."), 5.0);
  // 400 nines exceed the largest double, about 1.8e308.
  EXPECT_EQ(ParseDecimalFloat(std::string(400, '9') + ".5"), std::nullopt);  // not finite
  // strtod would take "1e3", "inf", "nan" and "0x1p3"; here only digits with at most one point
  // pass, and at least one digit is needed.
  for (const char* bad : {"", ".", "1..2", "1.2.3", "-1", "1e3", "inf", "nan", "0x1p3", "10,", "1 0"})
    EXPECT_EQ(ParseDecimalFloat(bad), std::nullopt) << '"' << bad << '"';
}

TEST(AttributeValues, HexadecimalIvs) {
  const auto iv = ParseHex128("0x000102030405060708090A0b0C0d0E0f");
  ASSERT_TRUE(iv);
  // Byte i holds the value i, so a reversed or shifted byte order would show.
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ((*iv)[i], i);
  // Fewer digits are the same number with zeros in front.
  const auto short_iv = ParseHex128("0X1ab");
  // An odd digit count is filled from the right: "1ab" puts AB in byte 15 and the lone 1 in byte
  // 14.
  ASSERT_TRUE(short_iv);
  EXPECT_EQ((*short_iv)[14], 0x01);
  EXPECT_EQ((*short_iv)[15], 0xAB);
  EXPECT_EQ((*short_iv)[13], 0x00);
  // The last entry has 34 digits, 17 bytes, which is one byte too many for the 16 of an IV.
  for (const char* bad : {"", "0x", "1234", "x12", "0x12g4",
                          "0x"
                          "000102030405060708090a0b0c0d0e0f00"})
    EXPECT_EQ(ParseHex128(bad), std::nullopt) << '"' << bad << '"';
}

TEST(AttributeValues, ResolutionsAndByteRanges) {
  EXPECT_EQ(ParseResolution("1920x1080"), (Resolution{1920, 1080}));
  for (const char* bad : {"1920", "x1080", "1920x", "1920 x 1080", "1920X1080", "-1x2", "1x2x3"})
    EXPECT_EQ(ParseResolution(bad), std::nullopt) << '"' << bad << '"';

  const auto with_offset = ParseByteRange("1000@64");
  ASSERT_TRUE(with_offset);
  EXPECT_EQ(with_offset->length, 1000u);
  EXPECT_EQ(with_offset->offset, 64u);
  const auto without = ParseByteRange("1000");
  ASSERT_TRUE(without);
  // A missing offset stays distinct from an explicit offset of 0.
  EXPECT_EQ(without->offset, std::nullopt);
  // Length plus offset must fit in 64 bits: 1 + 18446744073709551614 is exactly 2^64 - 1, while a
  // length of 2 reaches 2^64 and is refused below.
  EXPECT_TRUE(ParseByteRange("1@18446744073709551614"));
  for (const char* bad : {"", "@5", "10@", "10 @5", "10@ 5", "a@1", "2@18446744073709551614"})
    EXPECT_EQ(ParseByteRange(bad), std::nullopt) << '"' << bad << '"';
}

TEST(AttributeList, QuotedStringsKeepTheirCommasAndBlanksAreAllowed) {
  const auto list = AttributeList::Parse(
      R"(BANDWIDTH=128000, CODECS="mp4a.40.2,avc1.4d401f" ,NAME="A, B",X-EMPTY="",RES=640x360,)");
  ASSERT_TRUE(list);
  // Commas inside quotes don't split, and the trailing comma adds no sixth, empty attribute.
  ASSERT_EQ(list->attributes().size(), 5u);
  EXPECT_EQ(list->Find("BANDWIDTH")->value, "128000");
  EXPECT_FALSE(list->Find("BANDWIDTH")->quoted);
  EXPECT_EQ(list->Find("CODECS")->value, "mp4a.40.2,avc1.4d401f");
  EXPECT_TRUE(list->Find("CODECS")->quoted);
  EXPECT_EQ(list->Find("NAME")->value, "A, B");
  EXPECT_EQ(list->Find("X-EMPTY")->value, "");
  EXPECT_EQ(list->Find("RES")->value, "640x360");
  EXPECT_EQ(list->Find("codecs"), nullptr);  // names are case-sensitive

  // A repeated name doesn't make the list malformed.
  const auto first_wins = AttributeList::Parse("A=1,A=2");
  ASSERT_TRUE(first_wins);
  EXPECT_EQ(first_wins->Find("A")->value, "1");
  EXPECT_TRUE(AttributeList::Parse(""));
}

TEST(AttributeList, MalformedListsAreRefused) {
  // One bad item refuses the whole list, even when "A=1" before it is readable; an empty item
  // between two commas counts as bad, unlike a single trailing comma.
  for (const char* bad : {"A", "A=1,B", "=1", " =1", R"(A="open)", R"(A="x"y,B=1)", "A=1,,B=2"})
    EXPECT_EQ(AttributeList::Parse(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace sonavire::hls
