// Which stream of a master playlist the player takes: audio-only variants by bandwidth,
// audio renditions, the cheapest video variant as the last resort, and the station name.
#include "hls/variant_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace sonavire::hls {
namespace {

MasterPlaylist Master(const std::string& body) {
  ParsedPlaylist parsed = ParsePlaylist("#EXTM3U\n" + body, "http://h/m.m3u8");
  if (const auto* error = std::get_if<PlaylistError>(&parsed)) ADD_FAILURE() << error->detail;
  return std::holds_alternative<MasterPlaylist>(parsed) ? std::get<MasterPlaylist>(parsed) : MasterPlaylist{};
}

// An empty expected value means that the playlist offers nothing to play. Otherwise the whole
// choice must match: URL, bandwidth, the audio-only flag and the name.
struct ChoiceCase {
  const char* what;
  std::string body;
  std::optional<VariantChoice> expected;
};

TEST(ChooseVariant, Table) {
  // Counts as video through its codec list alone, since avc1 is no audio codec.
  const std::string video_low = "#EXT-X-STREAM-INF:BANDWIDTH=800000,CODECS=\"avc1.42e01e,mp4a.40.2\"\nv800\n";
  // Has no CODECS, so RESOLUTION is what marks it as video. Its AUDIO value ties it to the
  // rendition group "hi".
  const std::string video_high =
      "#EXT-X-STREAM-INF:BANDWIDTH=2500000,RESOLUTION=1280x720,AUDIO=\"hi\"\nv2500\n";
  // In the rendition row the 3000000 variant names the group "none", which has no renditions, so
  // the 2500000 variant decides with "hi". There "en" beats the earlier "fr" because it is the
  // default, and "in the stream" has no URI to open. A rendition has no bandwidth of its own,
  // hence 0. In the row after it two variants tie at 800000 and the first wins.
  const std::vector<ChoiceCase> cases = {
      {"the highest audio-only variant, between video ones",
       video_high + "#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.5\"\na64\n" +
           "#EXT-X-STREAM-INF:BANDWIDTH=192000,CODECS=\"mp4a.40.2\"\na192\n" + video_low +
           "#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=\"mp4a.40.2\"\na128\n",
       VariantChoice{"http://h/a192", 192000, true, ""}},
      {"every audio codec we know, in any case",
       "#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"MP4A.40.34, mp3 ,ac-3,EC-3,opus,fLaC,mp4a.6B\"\nmix\n" +
           video_low,
       VariantChoice{"http://h/mix", 1, true, ""}},
      {"without CODECS, no RESOLUTION and no VIDEO group is audio-only",
       "#EXT-X-STREAM-INF:BANDWIDTH=900000,VIDEO=\"cam\"\nwithvideo\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=700000,RESOLUTION=320x180\nsmall\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=96000,AUDIO=\"aud\"\nplain\n",
       VariantChoice{"http://h/plain", 96000, true, ""}},
      {"equal bandwidths: the first",
       "#EXT-X-STREAM-INF:BANDWIDTH=128000\nfirst\n#EXT-X-STREAM-INF:BANDWIDTH=128000\nsecond\n",
       VariantChoice{"http://h/first", 128000, true, ""}},
      {"no audio-only variant: an audio rendition, of the best variant's group, the default first",
       video_low + video_high +
           "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"lo\",NAME=\"lo\",DEFAULT=YES,URI=\"lo.m3u8\"\n"
           "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"hi\",NAME=\"fr\",AUTOSELECT=YES,URI=\"hi-fr.m3u8\"\n"
           "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"hi\",NAME=\"en\",DEFAULT=YES,URI=\"hi-en.m3u8\"\n"
           "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"hi\",NAME=\"in the stream\",DEFAULT=YES\n"
           "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"hi\",NAME=\"subs\",DEFAULT=YES,URI=\"subs.m3u8\"\n"
           "#EXT-X-STREAM-INF:BANDWIDTH=3000000,CODECS=\"avc1.4d401f\",AUDIO=\"none\"\nv3000\n",
       VariantChoice{"http://h/hi-en.m3u8", 0, true, ""}},
      {"renditions without URIs and video variants: the lowest bandwidth",
       video_high + video_low +
           "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"hi\",NAME=\"en\",DEFAULT=YES\n"
           "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\nv800b\n",
       VariantChoice{"http://h/v800", 800000, false, ""}},
      {"an empty CODECS says nothing", "#EXT-X-STREAM-INF:BANDWIDTH=5,CODECS=\"\"\nx\n",
       VariantChoice{"http://h/x", 5, true, ""}},
      {"an unknown codec is not taken for audio",
       "#EXT-X-STREAM-INF:BANDWIDTH=5,CODECS=\"mp4a.40.2,wvtt\"\nx\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=9,CODECS=\"mp4a\"\ny\n",
       VariantChoice{"http://h/x", 5, false, ""}},
      {"the station name from the session data",
       "#EXT-X-SESSION-DATA:DATA-ID=\"com.example.other\",VALUE=\"no\"\n"
       "#EXT-X-SESSION-DATA:DATA-ID=\"com.apple.hls.title\",VALUE=\"Radio One\"\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=64000,NAME=\"Low\"\nlow\n",
       VariantChoice{"http://h/low", 64000, true, "Radio One"}},
      {"else the chosen variant's name",
       "#EXT-X-STREAM-INF:BANDWIDTH=64000,NAME=\"Radio Low\"\nlow\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=128000,NAME=\"Radio High\"\nhigh\n",
       VariantChoice{"http://h/high", 128000, true, "Radio High"}},
      {"nothing to play", "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"x\"\n", std::nullopt},
  };
  for (const ChoiceCase& c : cases) EXPECT_EQ(ChooseVariant(Master(c.body)), c.expected) << c.what;
}

TEST(HasOnlyAudioCodecs, Lists) {
  // Blanks around an entry and letter case do not matter, but every entry in the list must be
  // audio.
  for (const char* yes : {"mp4a.40.2", "mp4a.40.2,mp4a.40.5", " opus ", "ac-3,ec-3", "mp4a.40.34", "FLAC"})
    EXPECT_TRUE(HasOnlyAudioCodecs(yes)) << yes;
  // A list without entries is not audio here, although ChooseVariant treats an empty CODECS as
  // absent. One video entry spoils the list, "mp4a." lacks what follows the dot, and "mp3x" shows
  // that a known name must match in full.
  for (const char* no : {"", " , ", "avc1.640028", "mp4a.40.2,avc1.640028", "hvc1.1.6.L93.90", "mp4a.",
                         "stpp.ttml.im1t", "mp3x"})
    EXPECT_FALSE(HasOnlyAudioCodecs(no)) << no;
}

}  // namespace
}  // namespace sonavire::hls
