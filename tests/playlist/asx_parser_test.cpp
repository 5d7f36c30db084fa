// ASX playlists through Parse: entries and their refs, entryref, titles, names in any
// case, quoting, and the sloppy documents ASX files tend to be.
#include "playlist/asx_parser.h"

#include <gtest/gtest.h>

#include "document_cases.h"

namespace sonavire::playlist {
namespace {

TEST(ParseAsx, ReadsEntriesAndTheirRefs) {
  ExpectDocuments(
      Kind::Asx,
      {
          {"the usual file",
           "<asx version=\"3.0\">\n<title>Station</title>\n<entry>\n<title>Live</title>\n"
           "<ref href=\"http://h/live\"/>\n</entry>\n</asx>\n",
           {"http://h/live | Live"}},
          {"several refs are alternatives, in order; the title may follow them",
           "<asx version=\"3.0\"><entry><ref href=\"http://h/a\"/><ref href=\"http://h/b\" />"
           "<title>AB</title></entry><entry><ref href=\"http://h/c\"/></entry></asx>",
           {"http://h/a | AB", "http://h/b | AB", "http://h/c | "}},
          {"entryref points at another playlist and is an entry",
           "<asx version=\"3.0\"><entry><ref href=\"http://h/a\"/></entry>"
           "<entryref href=\"http://h/more.asx\"/><entry><ref href=\"http://h/b\"/></entry></asx>",
           {"http://h/a | ", "http://h/more.asx | ", "http://h/b | "}},
          {"element and attribute names in any case, every quoting",
           "<ASX VERSION=3.0><Entry><Title>Upper</Title><REF HREF='http://h/single'/>"
           "<Ref Href=http://h/bare/></Entry><eNtRy><rEf hReF = \"http://h/spaced\" /></eNtRy></ASX>",
           {"http://h/single | Upper", "http://h/bare/ | Upper", "http://h/spaced | "}},
          {"refs outside entries, other hrefs that are no entries",
           "<asx><ref href=\"http://h/loose\"/><entry><moreinfo href=\"http://h/info\"/>"
           "<banner href=\"http://h/banner.png\"/><ref href=\"http://h/in\"/></entry></asx>",
           {"http://h/loose | ", "http://h/in | "}},
          {"entities, raw ampersands and a title in CDATA",
           "<asx><entry><title><![CDATA[Rock & Roll]]> &#8211; Live</title>"
           "<ref href=\"http://h/x?a=1&amp;b=2\"/><ref href=\"http://h/y?a=1&b=2\"/></entry></asx>",
           {"http://h/x?a=1&b=2 | Rock & Roll \xE2\x80\x93 Live",
            "http://h/y?a=1&b=2 | Rock & Roll \xE2\x80\x93 Live"}},
          {"a ref without href, an empty href, an asx without entries",
           "<asx><entry><ref/><ref href=\"\"/></entry></asx>",
           {}},
      });
}

TEST(ParseAsx, ToleratesDocumentsThatAreNotWellFormed) {
  // With no second quote anywhere in the document, the href has to end at the tag's closing
  // bracket, or the title after it would be swallowed. The commented-out ref is well formed, so it
  // stays out only if comments are skipped as a whole.
  ExpectDocuments(
      Kind::Asx,
      {
          {"entries never closed",
           "<asx><entry><title>One</title><ref href=\"http://h/1\"><entry><ref href=\"http://h/2\">",
           {"http://h/1 | One", "http://h/2 | "}},
          {"a quote never closed",
           "<asx><entry><ref href=\"http://h/1><title>T</title></entry></asx>",
           {"http://h/1 | T"}},
          {"comments and an XML declaration",
           "<?xml version=\"1.0\"?><!-- <entry><ref href=\"http://h/no\"/></entry> --><asx>"
           "<entry><ref href=\"http://h/yes\"/></entry></asx>",
           {"http://h/yes | "}},
      });
}

TEST(ParseAsx, LineEndsMarksEncodingsAndEntries) {
  // The ref "live" replaces the last segment of kPlaylistUrl, station.pls, which gives
  // /lists/live. The first row's href has blanks around it that must be trimmed before resolving,
  // not escaped into the address.
  const std::vector<std::string> one = {"http://radio.example/lists/live | Caf\xC3\xA9"};
  // Refusing one ref leaves the others of its entry alone: both refusals are reported in document
  // order and the http ref is still an entry.
  ExpectDocuments(
      Kind::Asx,
      {
          {"UTF-8 mark, CR LF, a relative ref",
           "\xEF\xBB\xBF<asx version=\"3.0\">\r\n<entry>\r\n<title>Caf\xC3\xA9</title>\r\n<ref href=\" live "
           "\"/>\r\n"
           "</entry>\r\n</asx>\r\n",
           one},
          {"UTF-16",
           Utf16Le(u"<asx version=\"3.0\"><entry><title>Caf\u00E9</title><ref href=\"live\"/></entry></asx>"),
           one},
          {"the schemes ASX files like, refused by name; the http alternative kept",
           "<asx><entry><ref href=\"mms://wm.example/live\"/><ref href=\"mmsh://wm.example/live\"/>"
           "<ref href=\"http://wm.example/live\"/></entry></asx>",
           {"http://wm.example/live | "},
           {SchemeRefusal("mms://wm.example/live", "mms"), SchemeRefusal("mmsh://wm.example/live", "mmsh")}},
      });
}

}  // namespace
}  // namespace sonavire::playlist
