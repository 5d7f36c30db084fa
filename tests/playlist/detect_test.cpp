// Telling playlists from audio: the Content-Type, the URL's extension and the body's
// first bytes, each where it decides and where it does not.
#include "playlist/detect.h"

#include <gtest/gtest.h>

#include <string>

#include "document_cases.h"

namespace sonavire::playlist {
namespace {

// Rows fill these fields by position, so reordering the three strings would compile and silently
// swap the inputs of each table below.
struct DetectCase {
  std::string content_type;
  std::string url;
  // Stands for the first bytes of a response, so it may be empty or stop in the middle of a line,
  // a tag or a UTF-16 unit.
  std::string body;
  // Kind::None covers whatever is not taken for a playlist: audio, but also an HTML page or plain
  // text.
  Kind expected;
};

// Rows have no name, so the failure message prints the three inputs instead. A failed row does not
// stop the ones after it.
void ExpectKinds(const std::vector<DetectCase>& cases) {
  for (const DetectCase& c : cases)
    EXPECT_EQ(DetectKind(c.content_type, c.url, c.body), c.expected)
        << "type '" << c.content_type << "', url '" << c.url << "', body '" << c.body << "'";
}

const std::string kPls = "[playlist]\nFile1=http://h/a\n";
const std::string kM3u = "#EXTM3U\n#EXTINF:-1,Radio\nhttp://h/a\n";
// Starts with the same #EXTM3U line as kM3u, so only the #EXT-X- tags can tell the two apart.
const std::string kHlsMedia =
    "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:7\n#EXTINF:10,\ns7.aac\n";
const std::string kHlsMaster = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000\nlow/live.m3u8\n";
// Ends inside the document on purpose: the kind has to be settled by the root element's opening,
// without a closing tag.
const std::string kXspf = "<?xml version=\"1.0\"?>\n<playlist version=\"1\"><trackList>";
const std::string kAsx = "<ASX version=\"3.0\"><Entry><Ref href=\"http://h/a\"/>";
// The length is passed because the bytes contain a NUL; built from the bare literal, the string
// would end after four bytes. kAsf needs its length for the same reason.
const std::string kMp3 = std::string("\xFF\xFB\x90\x64\x00\x0F\xF0\x00", 8);
const std::string kAsf = std::string("0&\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA", 12);

// A playlist type beats the URL and the body, so PLS+XML is Pls even at a .m3u address. The
// mpegurl types settle only the family: #EXT-X- tags in the body make it Hls, and without them it
// is M3u, even under the Apple type or a .m3u8 name.
TEST(DetectKind, ThePlaylistTypesDecide) {
  ExpectKinds({
      {"audio/x-scpls", "http://h/listen", kPls, Kind::Pls},
      {"audio/x-scpls; charset=UTF-8", "", "", Kind::Pls},
      {"Application/PLS+XML", "http://h/a.m3u", "", Kind::Pls},
      {"audio/x-mpegurl", "", "http://h/a\n", Kind::M3u},
      {"audio/mpegurl", "http://h/a.pls", kM3u, Kind::M3u},
      {"audio/x-mpegurl", "", kHlsMedia, Kind::Hls},
      {"AUDIO/MPEGURL ; x=y", "", kHlsMaster, Kind::Hls},
      {"application/vnd.apple.mpegurl", "", kHlsMaster, Kind::Hls},
      {"application/vnd.apple.mpegurl", "", kHlsMedia, Kind::Hls},
      {"application/x-mpegurl", "", "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:1\n", Kind::Hls},
      {"application/vnd.apple.mpegurl", "", kM3u, Kind::M3u},
      {"application/x-mpegurl", "http://h/live.m3u8", "http://h/a\n", Kind::M3u},
      {"application/xspf+xml", "", "", Kind::Xspf},
      {"audio/x-ms-asx", "", "", Kind::Asx},
      {"video/x-ms-asx", "", kAsx, Kind::Asx},
  });
}

// This type is used for media and for playlists alike, so the body has to decide. The .asx address
// does not help kAsf, and text that is not markup gives None as well.
TEST(DetectKind, AsfTypeIsAPlaylistOnlyWhenTheBodyIsMarkup) {
  ExpectKinds({
      {"video/x-ms-asf", "", kAsx, Kind::Asx},
      {"video/x-ms-asf", "", "\xEF\xBB\xBF \r\n\t<asx>", Kind::Asx},
      {"video/x-ms-asf", "", Utf16Le(u"\r\n<ASX version=\"3.0\">"), Kind::Asx},
      {"video/x-ms-asf", "http://h/a.asx", kAsf, Kind::None},
      {"video/x-ms-asf", "", "", Kind::None},
      {"video/x-ms-asf", "", "[Reference]\r\nRef1=http://h/a\r\n", Kind::None},
  });
}

// An audio type ends the search before the body is looked at: kPls under audio/aac is None, though
// the same body under text/plain is Pls.
TEST(DetectKind, AudioTypesAreAudioWhateverTheUrlOrBodySays) {
  ExpectKinds({
      {"audio/mpeg", "http://h/x.m3u", kM3u, Kind::None},
      {"audio/aac", "http://h/x.pls", kPls, Kind::None},
      {"audio/aacp", "http://h/x.pls", "", Kind::None},
      {"application/ogg", "http://h/x.xspf", kXspf, Kind::None},
      {"audio/ogg", "http://h/x.asx", "", Kind::None},
      {"audio/flac", "http://h/x.m3u8", "", Kind::None},
      {"audio/mpeg; charset=x", "http://h/x.m3u", "", Kind::None},
  });
}

TEST(DetectKind, WhereTheTypeSaysNothingTheBodysSignatureDecides) {
  // The root's name must match whole: "<playlist" cut at the end counts, "<playlists>" does not. A
  // declaration, comments and a doctype may come before it, but a name inside a comment is no
  // root. For text/html the address is ignored, so only a signature in the body can make it a
  // playlist.
  ExpectKinds({
      {"text/plain", "http://h/listen", kPls, Kind::Pls},
      {"", "", "\r\n  [Playlist]\r\nFile1=x", Kind::Pls},
      {"application/octet-stream", "http://h/x", kM3u, Kind::M3u},
      {"", "", "#extm3u\nhttp://h/a", Kind::M3u},
      {"", "", kHlsMedia, Kind::Hls},
      {"text/plain", "", kHlsMaster, Kind::Hls},
      {"text/xml", "", kXspf, Kind::Xspf},
      {"", "", "<?xml version='1.0'?>\n<!-- by hand -->\n<!DOCTYPE x>\n<playlist>", Kind::Xspf},
      {"", "", "<playlist", Kind::Xspf},  // cut right after the name
      {"application/xml", "", "<!-- a -->" + kAsx, Kind::Asx},
      {"application/json", "", "<asx version=3>", Kind::Asx},
      {"", "", "\xEF\xBB\xBF" + kXspf, Kind::Xspf},
      {"", "", Utf16Le(u"[playlist]\r\nFile1=http://h/a\r\n"), Kind::Pls},
      {"", "", Utf16Le(u"<asx") + "\x20", Kind::Asx},  // an odd last byte, as a prefix cuts it
      // No signature: a root of another name, markup that never ends in the prefix.
      {"", "", "<playlists>", Kind::None},
      {"", "", "<asxml>", Kind::None},
      {"", "", "<?xml version='1.0'?><rss>", Kind::None},
      {"", "", "<?xml version='1.0'", Kind::None},
      {"", "", "<!-- <playlist> -->", Kind::None},
      {"", "", "x[playlist]", Kind::None},
      // An HTML page is no playlist unless its body says it is; its URL does not count.
      {"text/html", "", "<!DOCTYPE html><html><body>Not found", Kind::None},
      {"text/html; charset=utf-8", "http://h/x.pls", "<html>Moved", Kind::None},
      {"text/html", "http://h/x.pls", kPls, Kind::Pls},
  });
}

// Reached only when neither the type nor a signature has decided. A .m3u8 name still leaves the
// choice between Hls and M3u to the body's tags.
TEST(DetectKind, ThenTheExtensionUnlessTheBodyIsBinary) {
  // Binary bodies are caught in two ways: "fLaC" is all printable and must be known by name, while
  // "abc\x01\x02" has no known start and is given away by its control bytes.
  ExpectKinds({
      {"text/plain", "http://h/x.PLS?sid=1#top", "File1=http://h/a\n", Kind::Pls},
      {"", "http://h/a.m3u", "http://h/a\n", Kind::M3u},
      {"", "HTTP://H/A.M3U", "", Kind::M3u},
      {"application/octet-stream", "http://h/live.m3u8", "#EXT-X-TARGETDURATION:4\n", Kind::Hls},
      {"application/octet-stream", "http://h/live.m3u8", "a.mp3\n", Kind::M3u},
      {"", "http://h/a.xspf", "", Kind::Xspf},
      {"", "http://h/a.asx", "<!-- cut", Kind::Asx},
      // The body's signature wins over a wrong extension.
      {"", "http://h/a.m3u", kPls, Kind::Pls},
      {"", "http://h/a.pls", kM3u, Kind::M3u},
      {"", "http://h/a.xspf", kAsx, Kind::Asx},
      // Names that are not the extension of the path's last segment.
      {"", "http://h/stream.pls.mp3", "", Kind::None},
      {"", "http://h/listen?file=a.pls", "", Kind::None},
      {"", "http://h/a.pls/", "", Kind::None},
      {"", "http://h/pls", "", Kind::None},
      // Audio served under a playlist's name.
      {"application/octet-stream", "http://h/a.m3u", "ID3\x04" + std::string(6, '\0'), Kind::None},
      {"", "http://h/a.pls", kMp3, Kind::None},
      {"", "http://h/a.xspf", std::string("OggS\0\x02", 6), Kind::None},
      {"", "http://h/a.asx", "fLaC", Kind::None},
      {"", "http://h/a.m3u", "abc\x01\x02", Kind::None},
  });
}

// Needs at least one whole http or https line, and no other line except blanks and comments. An
// unfinished last line passes if it could still grow into such an address: "htt" does after a
// whole line, "more text" does not, and "htt" alone proves nothing.
TEST(DetectKind, LastlyABodyOfWebUrlLinesIsAnM3u) {
  ExpectKinds({
      {"text/plain", "http://h/listen", "http://h/a\nhttps://h/b\n", Kind::M3u},
      {"", "", "HTTP://h/a\r\n# note\r\n\r\nhtt", Kind::M3u},  // the last line cut short
      {"application/octet-stream", "", "  https://h/a  ", Kind::M3u},
      {"text/plain", "", "http://h/a\nnot a url\n", Kind::None},
      {"text/plain", "", "http://h/a\nmore text", Kind::None},
      {"text/plain", "", "http://h/a b\n", Kind::None},
      {"text/plain", "", "rtsp://h/a\n", Kind::None},
      {"text/plain", "", "a.mp3\n", Kind::None},
      {"text/plain", "", "\n\n# only a comment\n", Kind::None},
      {"text/plain", "", "htt", Kind::None},
      {"", "", "", Kind::None},
  });
}

TEST(DetectHelpers, MediaTypeExtensionAndHlsTags) {
  EXPECT_EQ(MediaTypeOf(" Audio/X-MpegURL ; charset=utf-8"), "audio/x-mpegurl");
  EXPECT_EQ(MediaTypeOf(""), "");
  // The query and fragment are cut off before the dot is looked for, so .pls and .asx in them do
  // not count.
  EXPECT_EQ(UrlExtension("http://h/a.M3U?x=.pls#.asx"), "m3u");
  EXPECT_EQ(UrlExtension("http://h.pls/"), "");
  // Without a path, the last dot belongs to the host and must not be read as an extension.
  EXPECT_EQ(UrlExtension("http://h.pls"), "");
  EXPECT_EQ(UrlExtension("/a/b.tar.XSPF"), "xspf");
  EXPECT_TRUE(HasHlsTags("#EXTM3U\r\n  #EXT-X-VERSION:3\r\n"));
  EXPECT_TRUE(HasHlsTags("#ext-x-endlist"));
  // A tag counts only at the start of its line, after optional blanks; here it appears inside a
  // title and inside an address.
  EXPECT_FALSE(HasHlsTags("#EXTM3U\n#EXTINF:-1,#EXT-X- in a title\nhttp://h/#EXT-X-\n"));
}

}  // namespace
}  // namespace sonavire::playlist
