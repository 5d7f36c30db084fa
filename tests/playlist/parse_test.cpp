// What Parse does for every kind: the size limit, the entry limit, the kinds that list
// no stations, the detail for a playlist that gives nothing to play, and inputs built to
// be slow or deep.
#include "playlist/parse.h"

#include <gtest/gtest.h>

#include <string>

#include "document_cases.h"

namespace sonavire::playlist {
namespace {

const std::string kLeftOut = "The playlist lists more than 10000 entries; the rest are left out.";

// A document of the kind listing n entries http://h/<i>.
std::string ManyEntries(Kind kind, size_t n) {
  std::string body;
  switch (kind) {
    case Kind::Pls:
      body = "[playlist]\n";
      // Numbers start at 1 so that an entry's number is its position, and the last kept URL shows
      // where the cut fell.
      for (size_t i = 1; i <= n; ++i)
        body += "File" + std::to_string(i) + "=http://h/" + std::to_string(i) + "\n";
      break;
    case Kind::M3u:
      for (size_t i = 1; i <= n; ++i) body += "http://h/" + std::to_string(i) + "\n";
      break;
    case Kind::Xspf:
      body = "<playlist><trackList>";
      for (size_t i = 1; i <= n; ++i)
        body += "<track><location>http://h/" + std::to_string(i) + "</location></track>";
      break;
    case Kind::Asx:
      // Neither this root element nor the XSPF one is ever closed; the tests count on Parse
      // keeping the entries all the same.
      body = "<asx>";
      for (size_t i = 1; i <= n; ++i)
        body += "<entry><ref href=\"http://h/" + std::to_string(i) + "\"/></entry>";
      break;
    // Another kind gets an empty body, which would test nothing about the limit.
    default:
      break;
  }
  return body;
}

TEST(Parse, KeepsAtMostTenThousandEntriesAndSaysSo) {
  for (const Kind kind : {Kind::Pls, Kind::M3u, Kind::Xspf, Kind::Asx}) {
    const Parsed exactly = Parse(kind, ManyEntries(kind, kMaxEntries), kPlaylistUrl);
    EXPECT_EQ(exactly.entries.size(), kMaxEntries) << KindName(kind);
    // A list that is just full is no refusal; the message needs an entry past the limit.
    EXPECT_TRUE(exactly.refused.empty()) << KindName(kind);

    const Parsed more = Parse(kind, ManyEntries(kind, kMaxEntries + 5), kPlaylistUrl);
    // ASSERT leaves the test on a wrong size, since front() and back() are undefined on an empty
    // vector.
    ASSERT_EQ(more.entries.size(), kMaxEntries) << KindName(kind);
    EXPECT_EQ(more.entries.front().url, "http://h/1");
    EXPECT_EQ(more.entries.back().url, "http://h/10000");
    // Five entries too many give one line, not five.
    EXPECT_EQ(RefusalLines(more), std::vector<std::string>{kLeftOut}) << KindName(kind);
  }
  // Refused entries count towards the limit too.
  std::string refused_first;
  for (size_t i = 0; i < kMaxEntries; ++i) refused_first += "rtsp://h/" + std::to_string(i) + "\n";
  const Parsed parsed = Parse(Kind::M3u, refused_first + "http://h/late\n", kPlaylistUrl);
  EXPECT_TRUE(parsed.entries.empty());
  EXPECT_EQ(parsed.refused.size(), kMaxEntries + 1);
  EXPECT_EQ(parsed.refused.back().detail, kLeftOut);
  // The detail passes over the closing limit message and names the last entry refused for itself;
  // i stopped at 9999.
  EXPECT_EQ(parsed.FailureDetail(), SchemeRefusal("rtsp://h/9999", "rtsp"));
}

TEST(Parse, AlternativesInOneEntryCountTowardsTheLimit) {
  std::string asx = "<asx><entry>";
  // The refs share a single entry element, so a limit that counted elements would let 10003
  // addresses through.
  for (size_t i = 0; i < kMaxEntries + 3; ++i) asx += "<ref href=\"http://h/" + std::to_string(i) + "\"/>";
  const Parsed parsed = Parse(Kind::Asx, asx, kPlaylistUrl);
  EXPECT_EQ(parsed.entries.size(), kMaxEntries);
  EXPECT_EQ(RefusalLines(parsed), std::vector<std::string>{kLeftOut});
}

TEST(Parse, RefusesABodyOverOneMebibyteUnread) {
  std::string body = "http://h/a\n";
  // Blank lines pad the body to exactly the limit without adding entries; the single byte added
  // below tips it over.
  body.resize(kMaxPlaylistBytes, '\n');
  EXPECT_EQ(Parse(Kind::M3u, body, kPlaylistUrl).entries.size(), 1u);
  body += '\n';
  const Parsed parsed = Parse(Kind::M3u, body, kPlaylistUrl);
  // The address at the front is lost too: a body that is too large is refused whole, not cut.
  EXPECT_TRUE(parsed.entries.empty());
  EXPECT_EQ(parsed.FailureDetail(), "The playlist is larger than 1 MiB.");
}

TEST(Parse, KindsThatListNoStationsSaySo) {
  const std::string hls = "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6,\nsegment1.aac\n";
  const Parsed as_hls = Parse(Kind::Hls, hls, kPlaylistUrl);
  EXPECT_TRUE(as_hls.entries.empty());
  EXPECT_EQ(as_hls.FailureDetail(), "An HLS playlist lists the parts of one stream, not stations.");
  const Parsed as_none = Parse(Kind::None, "http://h/a\n", kPlaylistUrl);
  EXPECT_TRUE(as_none.entries.empty());
  EXPECT_EQ(as_none.FailureDetail(), "The document is not a playlist.");
}

TEST(ParsedFailureDetail, NamesWhyNothingCanBePlayed) {
  EXPECT_EQ(Parse(Kind::M3u, "#EXTM3U\n", kPlaylistUrl).FailureDetail(), "The playlist lists no stations.");
  EXPECT_EQ(Parse(Kind::Pls, "<html>Not found</html>", kPlaylistUrl).FailureDetail(),
            "The playlist lists no stations.");
  EXPECT_EQ(Parse(Kind::M3u, "rtsp://h/only\n", kPlaylistUrl).FailureDetail(),
            SchemeRefusal("rtsp://h/only", "rtsp"));
  // Of several refusals the last is named, here ftp and not mms.
  EXPECT_EQ(Parse(Kind::M3u, "mms://h/a\nftp://h/b\n", kPlaylistUrl).FailureDetail(),
            SchemeRefusal("ftp://h/b", "ftp"));
  // One kept entry empties the detail, even after a refusal.
  EXPECT_EQ(Parse(Kind::M3u, "mms://h/a\nhttp://h/b\n", kPlaylistUrl).FailureDetail(), "");
}

// Inputs shaped to make a careless parser slow (quadratic rescans) or deep (recursion):
// each is a full-size body; they must come back with the right answer.
TEST(Parse, FullSizeHostileBodiesComeBack) {
  const size_t size = kMaxPlaylistBytes;
  // Adds whole units while they fit, so the body stays within the size limit and an empty result
  // cannot come from the size refusal. A three-byte unit fits 349525 times, 1048575 bytes of
  // 1048576.
  const auto repeat = [size](std::string_view unit) {
    std::string body;
    while (body.size() + unit.size() <= size) body += unit;
    return body;
  };
  EXPECT_TRUE(Parse(Kind::Xspf, repeat("<track><location>"), kPlaylistUrl).entries.empty());
  EXPECT_TRUE(Parse(Kind::Xspf, repeat("<a "), kPlaylistUrl).entries.empty());
  // One tag that never ends; its first href is the text up to the next quote.
  EXPECT_EQ(EntryLines(Parse(Kind::Asx, repeat("<ref href='"), kPlaylistUrl)),
            std::vector<std::string>{"http://radio.example/lists/%3Cref%20href= | "});
  EXPECT_TRUE(Parse(Kind::Asx, repeat("<!-"), kPlaylistUrl).entries.empty());
  EXPECT_TRUE(Parse(Kind::Asx, repeat("&#x"), kPlaylistUrl).entries.empty());
  EXPECT_TRUE(Parse(Kind::Asx, repeat("<entry>"), kPlaylistUrl).entries.empty());
  // At 46 bytes a track, 22795 fit, so the entry limit ends the list; repeats of one URL are not
  // merged.
  EXPECT_EQ(Parse(Kind::Xspf, repeat("<track><location>http://h/x</location></track>"), kPlaylistUrl)
                .entries.size(),
            kMaxEntries);
  EXPECT_EQ(Parse(Kind::M3u, repeat("../"), kPlaylistUrl).entries.size(), 1u);  // one line of dots
  EXPECT_EQ(Parse(Kind::Pls, repeat("File1=x\n"), kPlaylistUrl).entries.size(), 1u);
  // The prefix is 9 bytes, so the body is exactly full size and what gets refused is the address,
  // not the body.
  const Parsed long_line = Parse(Kind::M3u, "http://h/" + std::string(size - 9, 'a'), kPlaylistUrl);
  EXPECT_TRUE(long_line.entries.empty());
  ASSERT_EQ(long_line.refused.size(), 1u);
  EXPECT_TRUE(long_line.refused[0].detail.ends_with(" is too long for a web address."));
}

}  // namespace
}  // namespace sonavire::playlist
