// The titles of chained Ogg streams, read from real Vorbis and Opus streams that FFmpeg's
// muxer wrote with comment headers, fed to the scanner in pieces of every size.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "source/ogg_titles.h"
#include "test_station.h"
#include "tone_encoder.h"

namespace sonavire::engine {
namespace {

using Comments = std::vector<std::pair<std::string, std::string>>;

// `seconds` of tone as one Ogg stream with these comments.
std::vector<uint8_t> OggSong(test::Codec codec, Comments comments, uint32_t serial, double seconds = 1.0) {
  test::ToneParameters tone;
  tone.codec = codec;
  tone.comments = std::move(comments);
  tone.serial = serial;
  test::ToneEncoder encoder(tone);
  std::vector<uint8_t> out;
  while (encoder.fed_seconds() < seconds) encoder.produce(out);
  encoder.finish(out);
  return out;
}

std::vector<OggTitle> FeedInPieces(const std::vector<uint8_t>& stream, size_t piece) {
  OggTitleScanner scanner;
  std::vector<OggTitle> found;
  for (size_t at = 0; at < stream.size(); at += piece) {
    const size_t n = std::min(piece, stream.size() - at);
    for (OggTitle& title : scanner.Feed(std::span(stream).subspan(at, n), at))
      found.push_back(std::move(title));
  }
  EXPECT_TRUE(scanner.active());
  return found;
}

class OggTitles : public ::testing::TestWithParam<test::Codec> {};

// Three songs chained as a station sends them: artist and title, a title alone (with a
// performer, which ARTIST would win over), and one with no title at all, which clears
// the last. Each title stands at its song's first byte, however the bytes are cut up.
TEST_P(OggTitles, EachLinkOfAChainGivesItsTitleAtItsFirstByte) {
  const std::vector<uint8_t> first =
      OggSong(GetParam(), {{"ARTIST", "Nina Ost"}, {"TITLE", "Hafen; bei Nacht"}, {"ALBUM", "Lieder"}}, 1);
  const std::vector<uint8_t> second =
      OggSong(GetParam(), {{"title", "Morning News"}, {"performer", "Desk"}}, 2);
  const std::vector<uint8_t> third = OggSong(GetParam(), {{"ALBUM", "Nothing named"}}, 3);
  std::vector<uint8_t> stream = first;
  stream.insert(stream.end(), second.begin(), second.end());
  stream.insert(stream.end(), third.begin(), third.end());
  const std::vector<OggTitle> expected = {
      {"StreamTitle='Nina Ost - Hafen; bei Nacht';", 0},
      {"StreamTitle='Desk - Morning News';", first.size()},
      {"StreamTitle='';", first.size() + second.size()},
  };
  for (const size_t piece : {size_t{1}, size_t{7}, size_t{4096}, stream.size()}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(FeedInPieces(stream, piece), expected);
  }
}

// A first song without a title gives none (there is nothing to clear); a comment field of
// a megabyte before the title (a cover picture) spans many pages, and the title after it
// is still read.
TEST_P(OggTitles, NoTitleAtTheStartAndAHugeFieldBeforeTheTitle) {
  const std::vector<uint8_t> first = OggSong(GetParam(), {{"ENCODER", "x"}}, 7);
  const std::vector<uint8_t> second = OggSong(
      GetParam(), {{"METADATA_BLOCK_PICTURE", std::string(1 << 20, 'p')}, {"TITLE", "After The Picture"}}, 8);
  std::vector<uint8_t> stream = first;
  stream.insert(stream.end(), second.begin(), second.end());
  EXPECT_EQ(FeedInPieces(stream, 3000),
            (std::vector<OggTitle>{{"StreamTitle='After The Picture';", first.size()}}));
}

// Bytes lost in the first song (a gap in the positions) or a damaged page cost only what
// they touch: the next song's title still comes, at its first byte. A damaged page of
// the comment header itself gives no title for that song rather than a wrong one.
TEST_P(OggTitles, AGapOrADamagedPageCostsOnlyWhatItTouches) {
  const std::vector<uint8_t> first = OggSong(GetParam(), {{"TITLE", "One"}}, 1, 2.0);
  const std::vector<uint8_t> second = OggSong(GetParam(), {{"TITLE", "Two"}}, 2);
  const std::vector<uint8_t> third = OggSong(GetParam(), {{"TITLE", "Three"}}, 3);
  std::vector<uint8_t> stream = first;
  stream.insert(stream.end(), second.begin(), second.end());
  stream.insert(stream.end(), third.begin(), third.end());
  {
    SCOPED_TRACE("a gap in the first song");
    OggTitleScanner scanner;
    std::vector<OggTitle> found;
    const size_t cut_from = first.size() / 2, cut_to = first.size() / 2 + 1500;
    for (auto& title : scanner.Feed(std::span(stream).first(cut_from), 0)) found.push_back(title);
    for (auto& title : scanner.Feed(std::span(stream).subspan(cut_to), cut_to)) found.push_back(title);
    EXPECT_EQ(found, (std::vector<OggTitle>{{"StreamTitle='One';", 0},
                                            {"StreamTitle='Two';", first.size()},
                                            {"StreamTitle='Three';", first.size() + second.size()}}));
  }
  {
    SCOPED_TRACE("a damaged byte in the second song's comment header");
    std::vector<uint8_t> damaged = stream;
    const std::string_view tag = "TITLE=Two";
    const auto at = std::search(damaged.begin() + static_cast<std::ptrdiff_t>(first.size()), damaged.end(),
                                tag.begin(), tag.end());
    ASSERT_NE(at, damaged.end());
    at[6] = 'X';  // "TITLE=Xwo": the page's CRC no longer matches
    EXPECT_EQ(FeedInPieces(damaged, 512),
              (std::vector<OggTitle>{{"StreamTitle='One';", 0},
                                     {"StreamTitle='Three';", first.size() + second.size()}}));
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, OggTitles, ::testing::Values(test::Codec::OggVorbis, test::Codec::OggOpus),
                         [](const auto& info) {
                           return info.param == test::Codec::OggVorbis ? "vorbis" : "opus";
                         });

// A stream that does not begin with an Ogg page is not read at all, whatever comes later.
TEST(OggTitleScanner, AStreamThatIsNotOggTurnsItOff) {
  std::vector<uint8_t> stream = test::EncodeTone(test::Codec::Mp3, 440.0, 1.0, 44100, 2, 128);
  const std::vector<uint8_t> ogg = OggSong(test::Codec::OggVorbis, {{"TITLE", "Hidden"}}, 1);
  stream.insert(stream.end(), ogg.begin(), ogg.end());
  OggTitleScanner scanner;
  EXPECT_TRUE(scanner.Feed(std::span(stream).first(2), 0).empty());
  EXPECT_TRUE(scanner.active());  // two bytes do not tell yet
  EXPECT_TRUE(scanner.Feed(std::span(stream).subspan(2), 2).empty());
  EXPECT_FALSE(scanner.active());
}

}  // namespace
}  // namespace sonavire::engine
