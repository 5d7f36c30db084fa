// The ID3 tags the HLS station writes, read back by the tests' own reader: sizes past the
// 7-bit boundaries of syncsafe integers, the text encoding chosen per title, and the UTF-8
// check that chooses it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hls_reader.h"
#include "id3_writer.h"

namespace sonavire::test {
namespace {

struct Utf8Case {
  const char* label;
  std::string text;
  bool valid;
};

// GoogleTest finds this overload by argument lookup and prints the label in failure messages, in
// place of the raw and partly invalid bytes of the text.
void PrintTo(const Utf8Case& item, std::ostream* out) { *out << item.label; }

class Utf8Check : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Check, TellsWellFormedUtf8FromTheRest) {
  EXPECT_EQ(IsValidUtf8(GetParam().text), GetParam().valid);
}

// Valid and invalid cases meet at the edges: F4 8F BF BF is U+10FFFF, the last code point, and F4
// 90 80 80 would be U+110000. C0 AF and E0 80 AF both spell '/' (0x2F) in more bytes than it
// needs, and ED A0 80 is the surrogate U+D800. Labels become test names, so they must be unique
// and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8Check,
    testing::Values(
        Utf8Case{"Ascii", "Tone - First", true}, Utf8Case{"Empty", "", true},
        Utf8Case{"TwoBytes", "Caf\xC3\xA9", true}, Utf8Case{"ThreeBytes", "\xE2\x82\xAC", true},
        Utf8Case{"FourBytes", "\xF0\x9F\x8E\xB5", true},
        Utf8Case{"HighestCodePoint", "\xF4\x8F\xBF\xBF", true}, Utf8Case{"Latin1", "Caf\xE9", false},
        Utf8Case{"CutAtTheEnd", "Caf\xC3", false}, Utf8Case{"CutFourByte", "\xF0\x9F\x8E", false},
        Utf8Case{"OverlongSlash", "\xC0\xAF", false}, Utf8Case{"OverlongThreeByte", "\xE0\x80\xAF", false},
        Utf8Case{"Surrogate", "\xED\xA0\x80", false}, Utf8Case{"PastU10FFFF", "\xF4\x90\x80\x80", false},
        Utf8Case{"LoneContinuation", "a\x80z", false}, Utf8Case{"NulIsFine", std::string("a\0b", 3), true}),
    [](const testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.label); });

// Frames of 127, 128, 16383 and 16384 bytes: the syncsafe sizes carry into the next 7 bits
// and the reader still finds every frame whole, and the tag's own size adds up.
TEST(Id3Writer, SyncsafeSizesHoldAcrossTheirSevenBitBoundaries) {
  std::vector<Id3Frame> frames;
  // "owner" and its NUL take 6 bytes, so the body comes out at exactly `size`. As syncsafe bytes
  // 127 is 00 00 00 7F, 128 is 00 00 01 00 and 16384 is 00 01 00 00.
  for (const size_t size : {127u, 128u, 16383u, 16384u}) {
    frames.push_back(Id3PrivateFrame("owner", std::string(size - 6, 'x')));
  }
  const std::string tag = Id3Tag(frames);
  const auto read = ReadId3Tag(tag + "audio follows");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->major_version, 4);
  EXPECT_EQ(read->size, tag.size());
  ASSERT_EQ(read->frames.size(), 4u);
  for (size_t index = 0; index < frames.size(); ++index) {
    EXPECT_EQ(read->frames[index].id, "PRIV");
    EXPECT_EQ(read->frames[index].body, frames[index].body);
  }
  // Bytes 6 to 9 of the tag header hold its size, and a syncsafe byte keeps its top bit clear.
  for (size_t index = 6; index < 10; ++index) EXPECT_LT(static_cast<unsigned char>(tag[index]), 0x80);
}

TEST(Id3Writer, TitlesGoInTheFramesOfTheirStyleWithTheirEncoding) {
  // Only the first " - " splits. "Tone" is valid UTF-8 and gets encoding byte 3; the lone E9 makes
  // the rest invalid, so it gets 0, for Latin-1.
  const auto artist_title = Id3TitleFrames("Tone - Caf\xE9 - Live", Id3TitleStyle::TitleAndArtist);
  ASSERT_EQ(artist_title.size(), 2u);
  EXPECT_EQ(artist_title[0].id, "TPE1");
  EXPECT_EQ(artist_title[0].body, std::string("\x03Tone"));
  EXPECT_EQ(artist_title[1].id, "TIT2");
  EXPECT_EQ(artist_title[1].body, std::string("\0Caf\xE9 - Live", 12));
  const auto title_only = Id3TitleFrames("No dash here", Id3TitleStyle::TitleAndArtist);
  ASSERT_EQ(title_only.size(), 1u);
  EXPECT_EQ(title_only[0].id, "TIT2");
  const auto txxx = Id3TitleFrames("Tone - Caf\xC3\xA9", Id3TitleStyle::TxxxStreamTitle);
  ASSERT_EQ(txxx.size(), 1u);
  EXPECT_EQ(txxx[0].body, std::string("\x03StreamTitle\0Tone - Caf\xC3\xA9", 25));
  const auto priv = Id3TitleFrames("It's", Id3TitleStyle::PrivStreamTitle);
  ASSERT_EQ(priv.size(), 1u);
  EXPECT_EQ(priv[0].body, std::string("StreamTitle\0StreamTitle='It's';", 31));
  // The timestamp is kept to 33 bits: bit 33 drops out and 0x123456789 remains, as eight
  // big-endian bytes after the owner's NUL.
  const Id3Frame timestamp = Id3TimestampFrame((uint64_t{1} << 33) + 0x123456789);
  EXPECT_EQ(timestamp.body, std::string(kTimestampOwner) + std::string("\0\0\0\0\x01\x23\x45\x67\x89", 9));
}

}  // namespace
}  // namespace sonavire::test
