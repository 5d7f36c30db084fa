/*
 * Builds master and media playlists as text by appending tag lines in a fixed order, header tags
 * first and then the lines of the variants or segments. Both writers take values as given, so the
 * caller must supply consistent numbers, and names and URIs free of quotes and line breaks.
 */
#include "hls_playlist_writer.h"

#include <cstdio>

namespace sonavire::test {

namespace {

// Five decimals, so 0.5 becomes 0.50000; snprintf cuts off a number too long for the buffer
// instead of overrunning it.
std::string Duration(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.5f", seconds);
  return text;
}

// Call only with a key method other than None: whatever is not Aes128 is written as SAMPLE-AES.
std::string KeyLine(const HlsMediaPlaylist& playlist, const std::optional<AesBlock>& iv) {
  std::string line = "#EXT-X-KEY:METHOD=";
  line += playlist.key_method == HlsKeyMethod::Aes128 ? "AES-128" : "SAMPLE-AES";
  line += ",URI=\"" + playlist.key_uri + "\"";
  if (iv) line += ",IV=" + HexIv(*iv);
  if (playlist.key_method == HlsKeyMethod::SampleAes) line += ",KEYFORMAT=\"identity\"";
  return line + "\n";
}

}  // namespace

std::string WriteMasterPlaylist(const std::vector<HlsVariantLine>& variants, std::string_view station_name) {
  std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n";
  if (!station_name.empty()) {
    text += "#EXT-X-SESSION-DATA:DATA-ID=\"com.apple.hls.title\",VALUE=\"";
    text += station_name;
    text += "\"\n";
  }
  for (const HlsVariantLine& variant : variants) {
    text += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string(variant.bandwidth);
    if (!variant.codecs.empty()) text += ",CODECS=\"" + variant.codecs + "\"";
    if (!variant.resolution.empty()) text += ",RESOLUTION=" + variant.resolution;
    text += "\n" + variant.uri + "\n";
  }
  return text;
}

std::string WriteMediaPlaylist(const HlsMediaPlaylist& playlist) {
  std::string text = "#EXTM3U\n#EXT-X-VERSION:";
  text += playlist.map_uri.empty() ? "3" : "6";
  text += "\n#EXT-X-TARGETDURATION:" + std::to_string(playlist.target_duration) + "\n";
  text += "#EXT-X-MEDIA-SEQUENCE:" + std::to_string(playlist.media_sequence) + "\n";
  if (playlist.discontinuity_sequence) {
    text += "#EXT-X-DISCONTINUITY-SEQUENCE:" + std::to_string(*playlist.discontinuity_sequence) + "\n";
  }
  if (playlist.vod) text += "#EXT-X-PLAYLIST-TYPE:VOD\n";
  if (!playlist.map_uri.empty()) text += "#EXT-X-MAP:URI=\"" + playlist.map_uri + "\"\n";
  const bool keyed = playlist.key_method != HlsKeyMethod::None;
  // One key line covers the segments after it until another appears, so it stands once, ahead of
  // the loop.
  if (keyed && !playlist.explicit_ivs) text += KeyLine(playlist, std::nullopt);
  for (const HlsSegmentLine& segment : playlist.segments) {
    if (segment.discontinuity) text += "#EXT-X-DISCONTINUITY\n";
    // Each IV belongs to one segment, so the key line is repeated directly before it; a segment
    // with no iv set gets a line without the attribute.
    if (keyed && playlist.explicit_ivs) text += KeyLine(playlist, segment.iv);
    text += "#EXTINF:" + Duration(segment.duration) + ",\n" + segment.uri + "\n";
  }
  if (playlist.vod) text += "#EXT-X-ENDLIST\n";
  return text;
}

}  // namespace sonavire::test
