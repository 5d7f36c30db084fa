#pragma once
// HLS playlists (RFC 8216, section 4) read into values: a master playlist lists the
// variants of a station and their renditions; a media playlist lists the segments.
//
// ParsePlaylist is pure: any thread, no locks, no I/O. It throws only std::bad_alloc;
// everything wrong with the text comes back as a PlaylistError.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hls/attribute_values.h"

namespace sonavire::hls {

// Longer playlist text is refused.
inline constexpr size_t kMaxPlaylistBytes = size_t{1} << 20;
// A master playlist with more variants (or more renditions, or more session data) is
// refused; of a media playlist with more segments the newest ones are kept.
inline constexpr size_t kMaxPlaylistEntries = 10'000;
// A resolved URI (of a segment, key, map, variant or rendition) may be this long, and so
// may the playlist's own URL.
inline constexpr size_t kMaxUriBytes = 8 * 1024;
// The strings a parsed playlist holds (URIs once resolved, titles, names) may add up to
// this much; a key or map counts again for every segment it applies to.
inline constexpr size_t kMaxParsedTextBytes = size_t{32} << 20;

enum class KeyMethod { None, Aes128, SampleAes, Other };

// The EXT-X-KEY in effect for a segment.
struct Key {
  KeyMethod method = KeyMethod::None;
  std::string uri;                            // absolute http(s); empty for None
  std::optional<std::array<uint8_t, 16>> iv;  // when absent, see IvForSequence
  std::string key_format = "identity";        // KEYFORMAT
  bool operator==(const Key&) const = default;
};

// The EXT-X-MAP in effect for a segment: where its media initialisation section is.
struct Map {
  std::string uri;                      // absolute http(s)
  std::optional<ByteRange> byte_range;  // the whole resource when absent
  bool operator==(const Map&) const = default;
};

struct Segment {
  std::string uri;                      // absolute http(s)
  double duration = 0;                  // seconds, from EXTINF
  std::string title;                    // EXTINF's text after the comma, as written
  uint64_t sequence = 0;                // media sequence number
  bool discontinuity = false;           // EXT-X-DISCONTINUITY before this segment
  uint64_t discontinuity_sequence = 0;  // its discontinuity sequence number
  Key key;
  std::optional<Map> map;
  std::optional<ByteRange> byte_range;  // the whole resource when absent
  std::string program_date_time;        // EXT-X-PROGRAM-DATE-TIME as written, or empty
  bool operator==(const Segment&) const = default;
};

enum class PlaylistType { Unspecified, Event, Vod };

struct MediaPlaylist {
  uint64_t target_duration = 0;         // seconds; when the tag is missing, the longest EXTINF rounded up
  uint64_t media_sequence = 0;          // EXT-X-MEDIA-SEQUENCE as written
  uint64_t discontinuity_sequence = 0;  // EXT-X-DISCONTINUITY-SEQUENCE as written
  bool end_list = false;
  PlaylistType type = PlaylistType::Unspecified;
  // In media sequence order, numbered one after another. At most kMaxPlaylistEntries:
  // the oldest beyond that are dropped, and counted here.
  std::vector<Segment> segments;
  size_t dropped_segments = 0;
};

struct Variant {
  std::string uri;         // absolute http(s)
  uint64_t bandwidth = 0;  // bits per second; 0 when BANDWIDTH is missing
  std::optional<uint64_t> average_bandwidth;
  std::optional<std::string> codecs;  // CODECS as written, e.g. "mp4a.40.2,avc1.4d401f"
  std::optional<Resolution> resolution;
  std::string audio_group;  // AUDIO, or empty
  std::string video_group;  // VIDEO, or empty
  std::string name;         // NAME, which some servers add, or empty
  bool operator==(const Variant&) const = default;
};

enum class MediaType { Audio, Video, Subtitles, ClosedCaptions, Other };

// An EXT-X-MEDIA rendition.
struct Rendition {
  MediaType type = MediaType::Other;
  std::string group_id;
  std::string name;
  std::string language;
  bool is_default = false;
  bool autoselect = false;
  std::string uri;  // absolute http(s), or empty: the rendition is in the variant's stream
  bool operator==(const Rendition&) const = default;
};

// An EXT-X-SESSION-DATA entry with a VALUE.
struct SessionData {
  std::string data_id;
  std::string value;
  std::string language;
  bool operator==(const SessionData&) const = default;
};

struct MasterPlaylist {
  std::vector<Variant> variants;  // in playlist order
  std::vector<Rendition> renditions;
  std::vector<SessionData> session_data;
};

// Why a text is not a playlist we play: one line, such as
// "line 7: #EXT-X-MEDIA-SEQUENCE is not a whole number".
struct PlaylistError {
  std::string detail;
};

using ParsedPlaylist = std::variant<MasterPlaylist, MediaPlaylist, PlaylistError>;

// Reads `text`, the body of the playlist fetched from `base_url` (the URL after any
// redirects, which relative URIs are resolved against).
//
// The text must start with #EXTM3U (after an optional UTF-8 byte order mark); lines end
// in LF or CRLF; blank lines and comments are skipped; unknown tags and attributes are
// ignored. Every URI must resolve to http or https. Errors: text over kMaxPlaylistBytes,
// a base URL that is not absolute http(s) or is over kMaxUriBytes, master and media tags
// mixed, malformed numbers and attribute lists in the tags we read, a required attribute
// missing, a URI without the tag that announces it, too many entries (see above).
ParsedPlaylist ParsePlaylist(std::string_view text, std::string_view base_url);

}  // namespace sonavire::hls
