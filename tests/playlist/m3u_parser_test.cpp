// M3U playlists, plain and extended, through Parse: titles, comments, line ends, marks,
// relative and refused entries.
#include "playlist/m3u_parser.h"

#include <gtest/gtest.h>

#include "document_cases.h"

namespace sonavire::playlist {
namespace {

TEST(ParseM3u, PlainAndExtendedLists) {
  // Commas inside quoted attributes do not start the title: in the "A, B" row it begins after
  // "News", and its own later comma stays in it.
  ExpectDocuments(
      Kind::M3u,
      {
          {"plain", "http://h/one\nhttp://h/two\n", {"http://h/one | ", "http://h/two | "}},
          {"extended",
           "#EXTM3U\n#EXTINF:-1,Radio One\nhttp://h/one\n#EXTINF:123, Radio Two \nhttp://h/two\n",
           {"http://h/one | Radio One", "http://h/two | Radio Two"}},
          {"a title names the next entry only",
           "#EXTM3U\n#EXTINF:-1,Named\n\n# a comment between\n#EXTVLCOPT:network-caching=1000\n"
           "http://h/named\nhttp://h/unnamed\n",
           {"http://h/named | Named", "http://h/unnamed | "}},
          {"a later #EXTINF replaces an earlier one",
           "#EXTINF:-1,First\n#EXTINF:-1,Second\nhttp://h/x\n",
           {"http://h/x | Second"}},
          {"attributes with commas in quotes, commas in the title",
           "#EXTM3U\n#EXTINF:-1 tvg-name=\"A, B\" group-title=\"News\",Talk, Live & Loud\nhttp://h/x\n",
           {"http://h/x | Talk, Live & Loud"}},
          {"no comma: no title; a quote that never closes: the first comma",
           "#EXTINF:-1\nhttp://h/a\n#EXTINF:-1 tvg=\"x,Broken\nhttp://h/b\n#extinf:-1,lower "
           "case\nhttp://h/c\n",
           {"http://h/a | ", "http://h/b | Broken", "http://h/c | lower case"}},
          {"blanks around entries, blank lines, a trailing line without its end",
           "\n   \n\t http://h/one \t\n\nhttp://h/two",
           {"http://h/one | ", "http://h/two | "}},
          {"only comments", "#EXTM3U\n# nothing here\n", {}},
      });
}

TEST(ParseM3u, LineEndsMarksAndEncodings) {
  // The literal is split after \x9C because a hex escape takes in all hex digits that follow, and
  // the b and e of "ber" are hex digits.
  const std::vector<std::string> both = {
      "http://h/one | \xC3\x9C"
      "ber",
      "http://h/two | "};
  // If a lone CR did not end a line, that whole document would be a single comment and give no
  // entries. In the last row a mark left in place would become part of the address.
  ExpectDocuments(
      Kind::M3u,
      {
          {"CR LF",
           "#EXTM3U\r\n#EXTINF:-1,\xC3\x9C"
           "ber\r\nhttp://h/one\r\nhttp://h/two\r\n",
           both},
          {"lone CR",
           "#EXTM3U\r#EXTINF:-1,\xC3\x9C"
           "ber\rhttp://h/one\rhttp://h/two\r",
           both},
          {"UTF-8 mark",
           "\xEF\xBB\xBF#EXTM3U\n#EXTINF:-1,\xC3\x9C"
           "ber\nhttp://h/one\nhttp://h/two\n",
           both},
          {"UTF-16", Utf16Le(u"#EXTM3U\r\n#EXTINF:-1,\u00DCber\r\nhttp://h/one\r\nhttp://h/two\r\n"), both},
          {"UTF-8 mark before a plain entry", "\xEF\xBB\xBFhttp://h/one\n", {"http://h/one | "}},
      });
}

// Relative entries resolve against kPlaylistUrl: "a.mp3" replaces station.pls, "?e=1" keeps it,
// "../b/c.aac" also leaves /lists, and "//other.example:8000/d" takes over only the scheme.
TEST(ParseM3u, ResolvesRelativeEntriesAndRefusesOtherSchemes) {
  ExpectDocuments(
      Kind::M3u,
      {
          {"relative forms",
           "a.mp3\n../b/c.aac\n//other.example:8000/d\n?e=1\n/f\n./g/../h\nhttps://s.example/i\n"
           "HTTP://Upper.example/J\n",
           {"http://radio.example/lists/a.mp3 | ", "http://radio.example/b/c.aac | ",
            "http://other.example:8000/d | ", "http://radio.example/lists/station.pls?e=1 | ",
            "http://radio.example/f | ", "http://radio.example/lists/h | ", "https://s.example/i | ",
            "http://Upper.example/J | "}},
          {"refused: schemes by name, a disk path, a bare scheme",
           "#EXTINF:-1,Files\nfile:///music/a.mp3\nrtsp://h/live\nC:\\Music\\b.mp3\nicyx://h:8000/"
           "\nhttp:nohost\n"
           "http://h/kept\n",
           {"http://h/kept | "},
           {SchemeRefusal("file:///music/a.mp3", "file"), SchemeRefusal("rtsp://h/live", "rtsp"),
            "The playlist's entry C:\\Music\\b.mp3 is not a web address.",
            SchemeRefusal("icyx://h:8000/", "icyx"),
            "The playlist's entry http:nohost is not a web address."}},
          {"spaces inside an entry are escaped", "http://h/my stream.mp3\n", {"http://h/my%20stream.mp3 | "}},
      });
}

TEST(ExtinfTitle, TakesWhatFollowsTheFirstCommaOutsideQuotes) {
  EXPECT_EQ(ExtinfTitle("#EXTINF:-1,A"), "A");
  EXPECT_EQ(ExtinfTitle("#EXTINF:-1,"), "");
  // The comma between 1 and 2 is inside quotes, so the title starts after b="3" and keeps its own
  // comma.
  EXPECT_EQ(ExtinfTitle("#EXTINF:-1 a=\"1,2\" b=\"3\",T,U"), "T,U");
  // The quote never closes, so no comma lies outside quotes and the first one is taken after all,
  // leaving "2".
  EXPECT_EQ(ExtinfTitle("#EXTINF:-1 a=\"1,2"), "2");
}

}  // namespace
}  // namespace sonavire::playlist
