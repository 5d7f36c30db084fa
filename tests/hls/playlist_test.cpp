// Playlists as stations serve them, read into values: master playlists with audio-only
// and video variants, media playlists with keys, maps, byte ranges and discontinuities,
// the text around them (line ends, byte order mark, comments, unknown tags), the limits,
// and the errors that stop a playlist.
#include "hls/playlist.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace sonavire::hls {
namespace {

constexpr std::string_view kBase = "https://radio.example/live/sub/index.m3u8?token=t1";

// Parses text that should be a master playlist. A parse error or the wrong kind is recorded as a
// non-fatal failure and an empty playlist comes back, so the calling test runs on and has to check
// sizes with ASSERT before it indexes.
MasterPlaylist Master(std::string_view text, std::string_view base = kBase) {
  ParsedPlaylist parsed = ParsePlaylist(text, base);
  if (const auto* error = std::get_if<PlaylistError>(&parsed)) ADD_FAILURE() << error->detail;
  EXPECT_TRUE(std::holds_alternative<MasterPlaylist>(parsed)) << text;
  return std::holds_alternative<MasterPlaylist>(parsed) ? std::get<MasterPlaylist>(parsed) : MasterPlaylist{};
}

// The media playlist counterpart of Master, with the same fallback: after a failure the caller
// gets a default playlist without segments.
MediaPlaylist Media(std::string_view text, std::string_view base = kBase) {
  ParsedPlaylist parsed = ParsePlaylist(text, base);
  if (const auto* error = std::get_if<PlaylistError>(&parsed)) ADD_FAILURE() << error->detail;
  EXPECT_TRUE(std::holds_alternative<MediaPlaylist>(parsed)) << text;
  return std::holds_alternative<MediaPlaylist>(parsed) ? std::get<MediaPlaylist>(parsed) : MediaPlaylist{};
}

// Gives the error's text, or "(parsed)" when the parser accepted the input as either kind. No
// expected message starts like that, so an input accepted by mistake fails the comparison and
// shows why.
std::string ErrorOf(std::string_view text, std::string_view base = kBase) {
  ParsedPlaylist parsed = ParsePlaylist(text, base);
  if (const auto* error = std::get_if<PlaylistError>(&parsed)) return error->detail;
  return "(parsed)";
}

// Right-aligns `tail` in 16 zero bytes, as a short hexadecimal IV is read: {0xA7, 0xF3} lands in
// bytes 14 and 15. `tail` must hold at most 16 bytes, or the copy would start before the array.
std::array<uint8_t, 16> Bytes16(std::initializer_list<uint8_t> tail) {
  std::array<uint8_t, 16> bytes{};
  std::copy(tail.begin(), tail.end(), bytes.end() - static_cast<ptrdiff_t>(tail.size()));
  return bytes;
}

TEST(ParsePlaylist, MasterWithAudioOnlyAndVideoVariants) {
  const MasterPlaylist master = Master(
      "#EXTM3U\n"
      "#EXT-X-VERSION:6\n"
      "#EXT-X-INDEPENDENT-SEGMENTS\n"
      "#EXT-X-SESSION-DATA:DATA-ID=\"com.apple.hls.title\",VALUE=\"Radio Example, the best\","
      "LANGUAGE=\"en\"\n"
      "#EXT-X-SESSION-DATA:DATA-ID=\"com.example.no-value\",URI=\"data.json\"\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"English\",LANGUAGE=\"en\",DEFAULT=YES,"
      "AUTOSELECT=YES,URI=\"audio/en.m3u8\"\n"
      "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"Deutsch\",DEFAULT=NO\n"
      "# a comment between the tags\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=64000,AVERAGE-BANDWIDTH=60000,CODECS=\"mp4a.40.5\",X-FOO=bar\n"
      "aac-64/index.m3u8\n"
      "#EXT-X-STREAM-INF:CODECS=\"avc1.4d401f,mp4a.40.2\",BANDWIDTH=1280000,RESOLUTION=640x360,"
      "AUDIO=\"aac\",FRAME-RATE=25.000\n"
      "\n"
      "/video/360p.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=128000,NAME=\"Radio Example HQ\"\n"
      "https://cdn.example/aac-128.m3u8\n"
      "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=86000,URI=\"iframes.m3u8\"\n");

  // Three, not four: the I-frame stream at the end carries its URI in an attribute and does not
  // count as a variant. The ASSERT guards the indexing below.
  ASSERT_EQ(master.variants.size(), 3u);
  // Whole structs are compared, so each field not set here must have kept its default. The unknown
  // attribute X-FOO leaves no trace and is no error.
  Variant low;
  low.uri = "https://radio.example/live/sub/aac-64/index.m3u8";
  low.bandwidth = 64000;
  low.average_bandwidth = 60000;
  low.codecs = "mp4a.40.5";
  EXPECT_EQ(master.variants[0], low);
  // The blank line between the tag and its URI is skipped, and the comma inside the quoted CODECS
  // does not end the attribute.
  Variant video;
  // A reference with a leading slash replaces the base's whole path, so /live/sub/ is gone.
  video.uri = "https://radio.example/video/360p.m3u8";
  video.bandwidth = 1280000;
  video.codecs = "avc1.4d401f,mp4a.40.2";
  video.resolution = Resolution{640, 360};
  video.audio_group = "aac";
  EXPECT_EQ(master.variants[1], video);
  Variant high;
  high.uri = "https://cdn.example/aac-128.m3u8";
  high.bandwidth = 128000;
  high.name = "Radio Example HQ";
  EXPECT_EQ(master.variants[2], high);

  ASSERT_EQ(master.renditions.size(), 2u);
  // Values in order: type, group, name, language, default, autoselect and the resolved URI.
  EXPECT_EQ(master.renditions[0], (Rendition{MediaType::Audio, "aac", "English", "en", true, true,
                                             "https://radio.example/live/sub/audio/en.m3u8"}));
  // Attributes that are missing give empty strings and false. An absent URI stays empty rather
  // than resolving to the playlist's own address.
  EXPECT_EQ(master.renditions[1], (Rendition{MediaType::Subtitles, "subs", "Deutsch", "", false, false, ""}));
  // Session data without a VALUE is not kept.
  ASSERT_EQ(master.session_data.size(), 1u);
  EXPECT_EQ(master.session_data[0], (SessionData{"com.apple.hls.title", "Radio Example, the best", "en"}));
}

TEST(ParsePlaylist, MediaWithKeysMapsByteRangesAndDiscontinuities) {
  const MediaPlaylist media = Media(
      "#EXTM3U\n"
      "#EXT-X-VERSION:7\n"
      "#EXT-X-TARGETDURATION:10\n"
      "#EXT-X-MEDIA-SEQUENCE:2680\n"
      "#EXT-X-DISCONTINUITY-SEQUENCE:7\n"
      "#EXT-X-PLAYLIST-TYPE:EVENT\n"
      "#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"720@0\"\n"
      "#EXT-X-PROGRAM-DATE-TIME:2024-05-01T10:00:00.000Z\n"
      "#EXTINF:9.976,Artist - Title, with a comma\n"
      "seg2680.m4s\n"
      "#EXT-X-KEY:METHOD=AES-128,URI=\"https://keys.example/k1\",IV=0x0000000000000000000000000000A7F3\n"
      "#EXT-X-BYTERANGE:1000@720\n"
      "#EXTINF:10,\n"
      "all.m4s\n"
      "#EXT-X-BYTERANGE:500\n"
      "#EXTINF:10.0\n"
      "all.m4s\n"
      "#EXT-X-DISCONTINUITY\n"
      "#EXT-X-KEY:METHOD=AES-128,URI=\"../key2\"\n"
      "#EXT-X-MAP:URI=\"init2.mp4\"\n"
      "#EXTINF:4.5,\n"
      "../other/seg.aac\n"
      "#EXT-X-KEY:METHOD=NONE\n"
      "#EXT-X-GAP\n"
      "#EXTINF:6,\n"
      "http://plain.example/seg.aac\n"
      "#EXT-X-ENDLIST\n");

  // The values from the playlist's header. Segment numbers count up from 2680, discontinuity
  // numbers from 7.
  EXPECT_EQ(media.target_duration, 10u);
  EXPECT_EQ(media.media_sequence, 2680u);
  EXPECT_EQ(media.discontinuity_sequence, 7u);
  EXPECT_TRUE(media.end_list);
  EXPECT_EQ(media.type, PlaylistType::Event);
  EXPECT_EQ(media.dropped_segments, 0u);
  ASSERT_EQ(media.segments.size(), 5u);

  // A byte range holds the length first, then the offset, as the tag writes it: 720@0 is {720, 0}.
  const Map init{"https://radio.example/live/sub/init.mp4", ByteRange{720, 0}};
  // A key without KEYFORMAT gets the format "identity".
  const Key key1{KeyMethod::Aes128, "https://keys.example/k1", Bytes16({0xA7, 0xF3}), "identity"};

  // The first #EXT-X-KEY comes after this segment, so it has no key, while the map listed before
  // it applies. The title is all that follows the first comma of #EXTINF, later commas included,
  // and the date stays as written.
  Segment first;
  first.uri = "https://radio.example/live/sub/seg2680.m4s";
  first.duration = 9.976;
  first.title = "Artist - Title, with a comma";
  first.sequence = 2680;
  first.discontinuity_sequence = 7;
  first.map = init;
  first.program_date_time = "2024-05-01T10:00:00.000Z";
  EXPECT_EQ(media.segments[0], first);

  // Key and map stay in effect from here on, but the date belongs to the first segment alone and
  // is not carried over.
  Segment second;
  second.uri = "https://radio.example/live/sub/all.m4s";
  second.duration = 10;
  second.sequence = 2681;
  second.discontinuity_sequence = 7;
  second.key = key1;
  second.map = init;
  second.byte_range = ByteRange{1000, 720};
  EXPECT_EQ(media.segments[1], second);

  // Without an offset the range follows the previous one of the same resource.
  Segment third = second;
  // Copied from the second segment since key, map and URI are the same; only number and range
  // differ. The previous range ends at 720 + 1000, so this one starts at 1720.
  third.sequence = 2682;
  third.byte_range = ByteRange{500, 1720};
  EXPECT_EQ(media.segments[2], third);

  // The byte range of the segment before does not carry over. The discontinuity tag sets the flag
  // on this segment and raises its discontinuity number from 7 to 8.
  Segment fourth;
  fourth.uri = "https://radio.example/live/other/seg.aac";
  fourth.duration = 4.5;
  fourth.sequence = 2683;
  fourth.discontinuity = true;
  fourth.discontinuity_sequence = 8;
  // The ../ climbs from /live/sub/ to /live/. Without an IV attribute the IV stays unset; the
  // parser does not fill in one made from the sequence number.
  fourth.key = Key{KeyMethod::Aes128, "https://radio.example/live/key2", std::nullopt, "identity"};
  fourth.map = Map{"https://radio.example/live/sub/init2.mp4", std::nullopt};
  EXPECT_EQ(media.segments[3], fourth);

  // METHOD=NONE ends the key, so none is expected. The discontinuity number stays at 8 although
  // the flag is set on the fourth segment only. A segment marked #EXT-X-GAP is still listed and
  // takes a sequence number.
  Segment fifth;
  fifth.uri = "http://plain.example/seg.aac";
  fifth.duration = 6;
  fifth.sequence = 2684;
  fifth.discontinuity_sequence = 8;
  fifth.map = fourth.map;  // a map stays in effect until the next one
  EXPECT_EQ(media.segments[4], fifth);
}

TEST(ParsePlaylist, KeyMethodsAndKeysForOtherKeySystems) {
  const MediaPlaylist media = Media(
      "#EXTM3U\n#EXT-X-TARGETDURATION:6\n"
      "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\",KEYFORMAT=\"identity\",IV=0x1\n"
      "#EXTINF:6,\na.aac\n"
      // An identity key and one for another key system between the same segments: ours wins,
      // in either order.
      "#EXT-X-KEY:METHOD=AES-128,URI=\"k2\"\n"
      "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://id\",KEYFORMAT=\"com.apple.streamingkeydelivery\"\n"
      "#EXTINF:6,\nb.aac\n"
      "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://id\",KEYFORMAT=\"com.apple.streamingkeydelivery\"\n"
      "#EXT-X-KEY:METHOD=AES-128,URI=\"k3\"\n"
      "#EXTINF:6,\nc.aac\n"
      // Alone, the other key system's key is in effect; its URI is no http(s) URI to keep.
      "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://id\",KEYFORMAT=\"com.apple.streamingkeydelivery\"\n"
      "#EXTINF:6,\nd.aac\n"
      "#EXT-X-KEY:METHOD=SAMPLE-AES-CTR,URI=\"k4\"\n"
      "#EXTINF:6,\ne.aac\n");
  ASSERT_EQ(media.segments.size(), 5u);
  const std::string dir = "https://radio.example/live/sub/";
  // An IV with fewer than 32 digits is padded with zeros at the front: 0x1 sets only the last
  // byte.
  EXPECT_EQ(media.segments[0].key, (Key{KeyMethod::SampleAes, dir + "k", Bytes16({1}), "identity"}));
  EXPECT_EQ(media.segments[1].key, (Key{KeyMethod::Aes128, dir + "k2", std::nullopt, "identity"}));
  // Here the other key system's tag comes first and the identity key still wins. The k2 of the
  // segment before is replaced, not kept alongside.
  EXPECT_EQ(media.segments[2].key, (Key{KeyMethod::Aes128, dir + "k3", std::nullopt, "identity"}));
  // A key tag after a segment replaces the keys in effect before it, so k3 does not linger here.
  // Its skd URI is dropped to an empty string without an error, unlike the data: URI of an
  // identity key in the Errors test.
  EXPECT_EQ(media.segments[3].key,
            (Key{KeyMethod::SampleAes, "", std::nullopt, "com.apple.streamingkeydelivery"}));
  // A method the parser has no value for becomes Other instead of an error, and its URI is still
  // resolved.
  EXPECT_EQ(media.segments[4].key, (Key{KeyMethod::Other, dir + "k4", std::nullopt, "identity"}));
}

TEST(ParsePlaylist, LineEndsByteOrderMarkBlanksAndCommentsChangeNothing) {
  // The plain form each variant below is measured against.
  const std::string lf =
      "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:5\n"
      "#EXTINF:6.0,Title one\nseg5.aac\n#EXTINF:6.0,Title two\nseg6.aac\n";
  const MediaPlaylist expected = Media(lf);
  ASSERT_EQ(expected.segments.size(), 2u);
  std::string crlf;
  // Both branches build a std::string because the conditional needs one common type. Each line
  // feed becomes a carriage return and a line feed, and the return must not end up in a title or
  // URI.
  for (const char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // The third text also puts spaces around the sequence number and a URI. The last swaps the first
  // line, which substr(8) cuts off with its line end, for one with text after a space; the Errors
  // test has #EXTM3Ux refused, where no space follows.
  const std::vector<std::string> variants = {
      crlf,
      "\xEF\xBB\xBF" + lf,
      "#EXTM3U\r\n\r\n# comment\n#EXT-X-UNKNOWN:X=1\n#EXT-X-TARGETDURATION:6\n"
      "#EXT-X-MEDIA-SEQUENCE: 5 \n\n#EXTINF:6.0,Title one\r\n   seg5.aac  \n#comment\n"
      "#EXTINF:6.0,Title two\nseg6.aac",  // no line end at the end
      "#EXTM3U tvg-shift=0\n" + lf.substr(8),
  };
  for (const std::string& text : variants) {
    const MediaPlaylist media = Media(text);
    // Fatal, since the lines below index both segments; a failure here also leaves the remaining
    // variants untried.
    ASSERT_EQ(media.segments.size(), 2u) << text;
    EXPECT_EQ(media.segments[0], expected.segments[0]) << text;
    EXPECT_EQ(media.segments[1], expected.segments[1]) << text;
    EXPECT_EQ(media.media_sequence, 5u);
  }
}

TEST(ParsePlaylist, TargetDurationFromTheSegmentsWhenMissingOrDecimal) {
  // The longest segment, rounded up: 10.01 gives 11, where rounding to the nearest would give 10.
  EXPECT_EQ(Media("#EXTM3U\n#EXTINF:9.2,\na\n#EXTINF:10.01,\nb\n#EXTINF:3,\nc\n").target_duration, 11u);
  // The tag's own value counts, not the segment's: 6.5 becomes 7 although the only segment lasts
  // 6.
  EXPECT_EQ(Media("#EXTM3U\n#EXT-X-TARGETDURATION:6.5\n#EXTINF:6,\na\n").target_duration, 7u);
  // A live playlist that has no segment yet.
  const MediaPlaylist empty = Media("#EXTM3U\n#EXT-X-TARGETDURATION:8\n#EXT-X-MEDIA-SEQUENCE:99\n");
  // The media tags alone make it a media playlist; no segment is needed for the parser to tell the
  // kinds apart.
  EXPECT_TRUE(empty.segments.empty());
  EXPECT_EQ(empty.target_duration, 8u);
  EXPECT_FALSE(empty.end_list);
}

TEST(ParsePlaylist, Errors) {
  const std::string head = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "line 1: not an HLS playlist (no #EXTM3U)"},
      {"\n#EXTM3U\n#EXTINF:1,\na\n", "line 1: not an HLS playlist (no #EXTM3U)"},
      {"#EXTM3Ux\n#EXTINF:1,\na\n", "line 1: not an HLS playlist (no #EXTM3U)"},
      {"[playlist]\nFile1=http://a/\n", "line 1: not an HLS playlist (no #EXTM3U)"},
      {"#EXTM3U\nhttp://a/stream\n", "neither a master playlist"},
      {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\na.m3u8\n#EXTINF:1,\nb.aac\n",
       "line 4: master playlist tags (#EXT-X-STREAM-INF) and media playlist tags (#EXTINF) are mixed"},
      {"#EXTM3U\n#EXT-X-TARGETDURATION:ten\n", "line 2: #EXT-X-TARGETDURATION is not a number of seconds"},
      {head + "#EXT-X-MEDIA-SEQUENCE:-1\n", "line 3: #EXT-X-MEDIA-SEQUENCE is not a whole number"},
      {head + "#EXT-X-MEDIA-SEQUENCE:99999999999999999999\n",
       "line 3: #EXT-X-MEDIA-SEQUENCE is not a whole number"},
      {head + "#EXT-X-DISCONTINUITY-SEQUENCE:1e3\n",
       "line 3: #EXT-X-DISCONTINUITY-SEQUENCE is not a whole number"},
      {head + "#EXT-X-MEDIA-SEQUENCE:18446744073709551615\n#EXTINF:1,\na\n",
       "the media sequence numbers run past 2^64"},
      {head + "#EXT-X-DISCONTINUITY-SEQUENCE:18446744073709551615\n#EXT-X-DISCONTINUITY\n#EXTINF:1,\na\n",
       "the discontinuity sequence numbers run past 2^64"},
      {head + "#EXTINF:abc,\na\n", "line 3: #EXTINF has no duration in seconds"},
      {head + "#EXTINF:-1,\na\n", "line 3: #EXTINF has no duration in seconds"},
      {head + "#EXTINF:nan,\na\n", "line 3: #EXTINF has no duration in seconds"},
      {head + "a.aac\n", "line 3: a URI without #EXTINF before it"},
      {head + "#EXTINF:1,\nfile:///etc/passwd\n", "line 4: the URI is not http or https"},
      {head + "#EXTINF:1,\nseg\x01.aac\n", "line 4: the URI has control characters in it"},
      {head + "#EXTINF:1,\n" + std::string(9000, 'a') + "\n", "line 4: the URI is over 8192 bytes"},
      {head + "#EXT-X-KEY:URI=\"k\"\n", "line 3: #EXT-X-KEY has no METHOD"},
      {head + "#EXT-X-KEY:METHOD=AES-128\n", "line 3: #EXT-X-KEY has no URI"},
      {head + "#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0xZZ\n",
       "line 3: IV is not a hexadecimal number of at most 128 bits"},
      {head + "#EXT-X-KEY:METHOD=AES-128,URI=\"k\n", "line 3: #EXT-X-KEY has a malformed attribute list"},
      {head + "#EXT-X-KEY:METHOD=AES-128,URI=\"data:text/plain;base64,AAAA\"\n",
       "line 3: the URI is not http or https"},
      {head + "#EXT-X-MAP:BYTERANGE=\"1@0\"\n", "line 3: #EXT-X-MAP has no URI"},
      {head + "#EXT-X-MAP:URI=\"i.mp4\",BYTERANGE=\"x\"\n", "line 3: BYTERANGE is not <length>[@<offset>]"},
      {head + "#EXT-X-BYTERANGE:10@x\n", "line 3: #EXT-X-BYTERANGE is not <length>[@<offset>]"},
      {head + "#EXT-X-BYTERANGE:10\n#EXTINF:1,\na\n",
       "line 5: #EXT-X-BYTERANGE without an offset, and the previous segment is not a range of the same "
       "resource"},
      {head + "#EXT-X-BYTERANGE:10@0\n#EXTINF:1,\na\n#EXT-X-BYTERANGE:10\n#EXTINF:1,\nb\n",
       "line 8: #EXT-X-BYTERANGE without an offset"},
      {head + "#EXT-X-BYTERANGE:10@0\n#EXTINF:1,\na\n#EXTINF:1,\na\n#EXT-X-BYTERANGE:10\n#EXTINF:1,\na\n",
       "line 10: #EXT-X-BYTERANGE without an offset"},  // the segment between was the whole resource
      {head + "#EXT-X-BYTERANGE:18446744073709551615@1\n#EXTINF:1,\na\n"
              "#EXT-X-BYTERANGE:1\n#EXTINF:1,\na\n",
       "line 3: #EXT-X-BYTERANGE is not <length>[@<offset>]"},
      {head + "#EXT-X-BYTERANGE:18446744073709551615@0\n#EXTINF:1,\na\n#EXT-X-BYTERANGE:1\n#EXTINF:1,\na\n",
       "line 8: #EXT-X-BYTERANGE runs past 2^64"},
      {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n", "line 2: #EXT-X-STREAM-INF without a URI after it"},
      {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n#EXT-X-STREAM-INF:BANDWIDTH=2\nb\n",
       "line 2: #EXT-X-STREAM-INF without a URI after it"},
      {"#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"x\"\nstray.m3u8\n",
       "line 3: a URI without #EXT-X-STREAM-INF before it"},
      {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=12k\na\n", "line 2: BANDWIDTH is not a whole number"},
      {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1,RESOLUTION=big\na\n",
       "line 2: RESOLUTION is not <width>x<height>"},
      {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH\na\n",
       "line 2: #EXT-X-STREAM-INF has a malformed attribute list"},
      {"#EXTM3U\n#EXT-X-MEDIA:GROUP-ID=\"a\",NAME=\"x\"\n", "line 2: #EXT-X-MEDIA has no TYPE"},
      {"#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,NAME=\"x\"\n", "line 2: #EXT-X-MEDIA has no GROUP-ID"},
      {"#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",DEFAULT=yes\n",
       "line 2: DEFAULT is neither YES nor NO"},
      {"#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",URI=\"ftp://h/a\"\n",
       "line 2: the URI is not http or https"},
  };
  for (const auto& [text, expected] : cases) {
    const std::string error = ErrorOf(text);
    // Only the beginning is compared, so an expected text may leave off the rest of a long
    // message. It must never be empty, as that would match anything.
    EXPECT_EQ(error.substr(0, expected.size()), expected) << text;
  }
}

TEST(ParsePlaylist, TheBaseUrlMustBeHttp) {
  const std::string text = "#EXTM3U\n#EXTINF:1,\na\n";
  // The last base has a valid scheme but a line feed inside, and gets the same message as a wrong
  // scheme.
  for (const std::string base : {"", "radio.m3u8", "file:///tmp/a.m3u8", "ftp://h/a.m3u8", "http://h/a\nb"})
    EXPECT_EQ(ErrorOf(text, base), "the playlist's URL is not an http or https URL") << base;
  EXPECT_EQ(ErrorOf(text, "http://h/" + std::string(kMaxUriBytes, 'a')),
            "the playlist's URL is over 8192 bytes");
  // The scheme is matched without regard to case and kept as written. at(0) throws if parsing
  // failed, which fails the test instead of reading past an empty vector.
  EXPECT_EQ(Media(text, "HTTP://h/x/a.m3u8").segments.at(0).uri, "HTTP://h/x/a");
}

TEST(ParsePlaylist, TextOverOneMebibyteIsRefused) {
  std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
  // Blank lines fill the text to exactly the limit, which is still accepted; one byte more is
  // refused.
  text.resize(kMaxPlaylistBytes, '\n');
  EXPECT_TRUE(std::holds_alternative<MediaPlaylist>(ParsePlaylist(text, kBase)));
  text.push_back('\n');
  EXPECT_EQ(ErrorOf(text), "the playlist is over 1048576 bytes");
}

TEST(ParsePlaylist, OfTooManySegmentsTheNewestAreKept) {
  // With a limit of 10000 entries this is 23456 segments, of which the first 13456 have to go.
  constexpr size_t kListed = 2 * kMaxPlaylistEntries + 3456;
  std::string text =
      "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:100\n#EXT-X-DISCONTINUITY-SEQUENCE:3\n";
  for (size_t i = 0; i < kListed; ++i) {
    // Discontinuities stand before segments 0, 1000, 2000 and so on, so some fall in the dropped
    // part and some in the kept part.
    if (i % 1000 == 0) text += "#EXT-X-DISCONTINUITY\n";
    // The URI is the segment's index in the list, which lets the checks below tell exactly which
    // segments were kept.
    text += "#EXTINF:2,\n" + std::to_string(i) + "\n";
  }
  // Over the size limit the parser would refuse the text as a whole and the dropping would go
  // untested.
  ASSERT_LE(text.size(), kMaxPlaylistBytes);
  const MediaPlaylist media = Media(text);
  ASSERT_EQ(media.segments.size(), kMaxPlaylistEntries);
  EXPECT_EQ(media.dropped_segments, kListed - kMaxPlaylistEntries);
  // Remains the number from the tag, not that of the first segment kept, which is 13556. Code that
  // needs a segment's number must take it from the segment.
  EXPECT_EQ(media.media_sequence, 100u);
  for (size_t i = 0; i < media.segments.size(); ++i) {
    // Index in the full list of the kept segment i: 0 gives 13456, the last gives 23455.
    const size_t listed = kListed - kMaxPlaylistEntries + i;
    const Segment& segment = media.segments[i];
    ASSERT_EQ(segment.sequence, 100 + listed);
    ASSERT_EQ(segment.uri, "https://radio.example/live/sub/" + std::to_string(listed));
    ASSERT_EQ(segment.discontinuity, listed % 1000 == 0);
    // Discontinuities before dropped segments still count. The final 1 is the one before segment
    // 0: for listed = 13456 the number is 3 + 13 + 1 = 17.
    ASSERT_EQ(segment.discontinuity_sequence, 3 + listed / 1000 + 1);
  }
}

TEST(ParsePlaylist, TooManyVariantsRenditionsOrTooMuchTextAreRefused) {
  std::string variants = "#EXTM3U\n";
  for (size_t i = 0; i <= kMaxPlaylistEntries; ++i) variants += "#EXT-X-STREAM-INF:BANDWIDTH=1\nv\n";
  EXPECT_EQ(ErrorOf(variants), "line 20003: more than 10000 variants");
  std::string renditions = "#EXTM3U\n";
  for (size_t i = 0; i <= kMaxPlaylistEntries; ++i) renditions += "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=a\n";
  EXPECT_EQ(ErrorOf(renditions), "line 10002: more than 10000 renditions");

  // Short references against a long base: every segment holds the whole base once resolved.
  const std::string long_base = "https://radio.example/" + std::string(kMaxUriBytes - 100, 'p') + "/x.m3u8";
  std::string segments = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
  // About 65 KB of text, well under the size limit, but each "s" resolves to more than 8000 bytes,
  // some 40 MB in all. The base itself stays below the URI limit, so it is not what gets refused.
  for (size_t i = 0; i < 5000; ++i) segments += "#EXTINF:1,\ns\n";
  // The line at which the total runs over is left open; only the presence of a line number and the
  // reason are checked.
  EXPECT_EQ(ErrorOf(segments, long_base).substr(0, 5), "line ");
  EXPECT_NE(ErrorOf(segments, long_base).find("the playlist holds too much text"), std::string::npos);
}

}  // namespace
}  // namespace sonavire::hls
