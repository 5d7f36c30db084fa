// XSPF playlists through Parse: tracks and their locations, titles, entities and CDATA,
// what is not a track's location, and documents that are not well-formed.
#include "playlist/xspf_parser.h"

#include <gtest/gtest.h>

#include "document_cases.h"

namespace sonavire::playlist {
namespace {

// Leaves the playlist element open, so a document built on it must bring its own closing playlist
// tag when it is meant to be well-formed. It is a std::string and not a bare literal because each
// use joins it to literals with +, which two literals alone cannot do.
const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n";

// An expected line is a location, a bar and the title, with one line per location: a track with
// two locations gives two lines with the same title, and a track with none gives no line. Without
// a title the part after the bar stays empty.
TEST(ParseXspf, ReadsTracksInOrder) {
  ExpectDocuments(
      Kind::Xspf,
      {
          {"two tracks",
           kHead + "<title>My stations</title>\n<location>http://list.example/self.xspf</location>\n"
                   "<trackList>\n <track><location>http://h/one</location><title>One</title></track>\n"
                   " <track>\n  <title>Two</title>\n  <location>\n   http://h/two\n  </location>\n </track>\n"
                   "</trackList>\n</playlist>\n",
           {"http://h/one | One", "http://h/two | Two"}},
          {"several locations in a track are alternatives, in order",
           kHead + "<trackList><track><location>http://h/a</location><location>http://h/b</location>"
                   "<title>AB</title></track></trackList></playlist>",
           {"http://h/a | AB", "http://h/b | AB"}},
          {"entities in locations and titles, numeric ones too",
           kHead + "<trackList><track><location>http://h/x?a=1&amp;b=2</location>"
                   "<title>Rock &amp; Roll &lt;24/7&gt; &quot;Live&quot; &apos;n&apos; "
                   "&#x00E9;&#233;&#x1F3B5;</title>"
                   "</track></trackList></playlist>",
           {"http://h/x?a=1&b=2 | Rock & Roll <24/7> \"Live\" 'n' \xC3\xA9\xC3\xA9\xF0\x9F\x8E\xB5"}},
          {"CDATA and text mixed",
           kHead + "<trackList><track><location><![CDATA[http://h/x?a=1&b=<2>]]></location>"
                   "<title>Part <![CDATA[<one>]]> &amp; two</title></track></trackList></playlist>",
           {"http://h/x?a=1&b=%3C2%3E | Part <one> & two"}},
          {"comments, a track with no location, an empty location, extensions",
           kHead + "<trackList><!-- <track><location>http://h/commented</location></track> -->"
                   "<track><title>Nothing</title></track>"
                   "<track><location></location><location/><location>http://h/real</location></track>"
                   "<track><extension application=\"x\"><location>http://h/ext</location>"
                   "<extension><title>Inner</title></extension></extension><location>http://h/after</"
                   "location></track>"
                   "</trackList></playlist>",
           {"http://h/real | ", "http://h/after | "}},
          {"element names in any case, no XML declaration",
           "<PLAYLIST><TrackList><Track><Location>http://h/a</Location><Title>A</Title></Track></TrackList></"
           "PLAYLIST>",
           {"http://h/a | A"}},
          {"the first title counts",
           kHead +
               "<trackList><track><title>First</title><title>Second</title><location>http://h/a</location>"
               "</track></trackList></playlist>",
           {"http://h/a | First"}},
          {"no tracks", kHead + "<trackList/></playlist>", {}},
      });
}

TEST(ParseXspf, ToleratesDocumentsThatAreNotWellFormed) {
  ExpectDocuments(
      Kind::Xspf,
      {
          {"tracks never closed",
           "<playlist><trackList><track><location>http://h/a</location><track><location>http://h/b",
           {"http://h/a | ", "http://h/b | "}},
          {"a title never closed ends with its track",
           "<playlist><track><location>http://h/a</location><title>Open</track><track><location>http://h/b</"
           "location></track>",
           {"http://h/a | Open", "http://h/b | "}},
          {"a stray end tag, a raw ampersand, a lone '<'",
           "<playlist></location><track><location>http://h/x?a=1&b=2</location><title>1 < 2</title></track>",
           {"http://h/x?a=1&b=2 | 1 < 2"}},
          {"markup inside a location is skipped, its text kept",
           "<playlist><track><location>http://h/<b>bold</b>/x</location></track>",
           {"http://h/bold/x | "}},
      });
}

TEST(ParseXspf, LineEndsMarksEncodingsAndEntries) {
  // Shared by the UTF-8 and UTF-16 rows, which must give the same UTF-8 title and the same
  // absolute location whatever the encoding of the document.
  const std::vector<std::string> one = {"http://radio.example/lists/live.ogg | \xC3\x89t\xC3\xA9"};
  ExpectDocuments(
      Kind::Xspf,
      {
          {"UTF-8 mark, CR LF, a relative location",
           "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<playlist>\r\n<trackList>\r\n<track>\r\n"
           "<location>live.ogg</location>\r\n<title>\xC3\x89t\xC3\xA9</title>\r\n</track>\r\n</"
           "trackList>\r\n</playlist>\r\n",
           one},
          {"UTF-16",
           Utf16Le(
               u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<playlist><trackList><track>"
               u"<location>live.ogg</location><title>\u00C9t\u00E9</title></track></trackList></playlist>"),
           one},
          {"other schemes refused",
           "<playlist><trackList><track><location>file:///music/a.flac</location></track>"
           "<track><location>../up/b</location></track></trackList></playlist>",
           {"http://radio.example/up/b | "},
           {SchemeRefusal("file:///music/a.flac", "file")}},
      });
}

}  // namespace
}  // namespace sonavire::playlist
