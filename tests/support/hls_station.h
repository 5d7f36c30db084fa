#pragma once
// A loopback live-HLS station (RFC 8216) for tests, benchmarks and trying the player by
// hand. It serves the known tone in real time as a sliding window of segments, in one of
// four segment formats, with titles in ID3 that change every few seconds, optional AES-128
// encryption, and faults one at a time.
//
// Layout (every URL relative to http://127.0.0.1:<port>):
//   /master.m3u8               the master playlist: variants "video" (video-looking: CODECS
//                              with avc1 and a RESOLUTION, the highest BANDWIDTH; its
//                              segments are the high variant's audio, or 404), "low" (an
//                              audio-only variant at a lower BANDWIDTH and another tone) and
//                              "high" (audio-only, the one to pick), in that order
//   /<variant>/live.m3u8       the variant's media playlist (segment URIs are relative)
//   /<variant>/<sequence>.<ext> a segment: .aac, .mp3, .ts or .m4s by format
//   /<variant>/init.mp4        fMP4's initialisation segment (EXT-X-MAP)
//   /key                       the AES-128 key (also through https with key_over_https)
//
// Time: the station's clock starts when it is constructed. Stream time 0 is the first
// sample of segment 0 (media sequence first_sequence); a live station starts with a full
// window (segments 0 .. window_segments-1, so stream time window_segments * segment
// seconds is "now"), and another segment appears every segment_seconds() of wall time.
//
// Audio: the tone of each rendition is encoded once, lazily, as a seamless loop of
// loop_segments segments (see ToneLoop), then served round and round: a station costs
// almost no CPU once its loop is made. Titles, timestamps and encryption are applied when
// a segment is made or served. Segments are the same bytes for the same index and
// configuration, whoever asks and whenever.
//
// Threads: one accept thread and one per connection, all joined by the destructor within a
// fraction of a second. Every accessor may be called from any thread.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aes128.h"
#include "hls_segment_store.h"
#include "id3_writer.h"

namespace sonavire::test {

// "aac", "mp3", "ts", "fmp4": as the standalone program's --hls takes them.
std::string_view HlsFormatName(HlsFormat format);
std::optional<HlsFormat> HlsFormatFromName(std::string_view name);

enum class HlsEncryption {
  None,
  Aes128,     // whole segments in AES-128-CBC with PKCS#7 (the fMP4 init segment stays plain)
  SampleAes,  // the playlist says METHOD=SAMPLE-AES; segments go plain (a player must refuse)
};

enum class HlsIv {
  FromSequence,  // one EXT-X-KEY without IV: the IV is the media sequence number
  Explicit,      // an EXT-X-KEY with its own IV before every segment (see iv_for)
};

// A segment that fails: answered `status` (404 or 503, with Retry-After: 1) on its first
// request only (`once`), or on every request.
struct HlsSegmentFault {
  int64_t sequence = 0;
  int status = 404;
  bool once = false;
};

struct HlsConfig {
  HlsFormat format = HlsFormat::AacAdts;  // MpegTs and Fmp4 carry AAC
  double segment_seconds = 2.0;           // rounded to whole codec frames (1024 samples, MP3 1152)
  int window_segments = 6;                // segments a live media playlist lists
  int64_t first_sequence = 0;             // media sequence number of segment 0
  // Segments in the encoded loop; 0: 8, or with rising_tone as many as make about 60 s.
  int loop_segments = 0;

  // The high variant's (and the video variant's) audio.
  double tone_hz = 440.0;
  // The pitch rises kRisingToneHzPerSecond per second of stream time, back to tone_hz at
  // every turn of the loop (about every 60 s): see tone_hz_at.
  bool rising_tone = false;
  int sample_rate = 44100;  // 44100 or 48000
  int channels = 2;
  int bitrate_kbps = 128;

  bool low_variant = true;  // the "low" variant
  double low_tone_hz = 660.0;
  int low_bitrate_kbps = 64;
  bool video_variant = true;            // the "video" variant
  bool video_segments_missing = false;  // its playlist is served, its segments are 404

  std::string name = "Sonavire HLS Test Station";
  bool name_in_master = true;  // EXT-X-SESSION-DATA com.apple.hls.title
  // Titles in turn by stream time, each for title_period_seconds (none: no title tags).
  std::vector<std::string> titles = {"Tone - First", "Tone - It's; second", "Tone - Caf\xC3\xA9",
                                     "Tone - Caf\xE9"};
  double title_period_seconds = 3.0;
  Id3TitleStyle title_style = Id3TitleStyle::TitleAndArtist;
  // TRSN, TRSO and TCON in every segment's tags (none by default); with
  // id3_station_segments > 0, only in the first that many segments' (by index).
  Id3StationText id3_station = {};
  int id3_station_segments = 0;

  // > 0: an EXT-X-DISCONTINUITY before every segment whose index (sequence minus
  // first_sequence) is a multiple of it: timestamps start again from the run's base (PRIV
  // and PTS at kHlsTimestampBase90kHz, tfdt at 0) and MPEG-TS and fMP4 start a new muxer.
  // The audio itself carries on unbroken. With it the playlist carries
  // EXT-X-DISCONTINUITY-SEQUENCE.
  int discontinuity_every = 0;
  // A VOD playlist instead: vod_segments segments, all there at once, with
  // EXT-X-PLAYLIST-TYPE:VOD and EXT-X-ENDLIST.
  bool vod = false;
  int vod_segments = 10;

  HlsEncryption encryption = HlsEncryption::None;
  HlsIv iv = HlsIv::FromSequence;
  // The key's URI is https://127.0.0.1:<tls port>/key on a TlsTestServer in front of the
  // station (self-signed: see certificate_pem) instead of this station's /key.
  bool key_over_https = false;
  AesBlock key = {0x53, 0x6F, 0x6E, 0x61, 0x76, 0x69, 0x72, 0x65,
                  0x20, 0x74, 0x65, 0x73, 0x74, 0x20, 0x6B, 0x31};

  // Faults, each on its own.
  std::vector<HlsSegmentFault> segment_faults = {};
  bool every_segment_missing = false;  // every segment (and init segment) 404
  bool key_forbidden = false;          // the key answers 403
  // > 0: after this many seconds the station stops: playlists keep the body they had then,
  // and the segments available then stay available; nothing new comes.
  double playlist_freezes_after_seconds = 0;

  uint16_t port = 0;  // 0: any free port
};

struct HlsVariant {
  std::string name = {};       // "high", "low", "video"
  std::string media_url = {};  // http://127.0.0.1:<port>/<name>/live.m3u8
  int64_t bandwidth = 0;
  std::string codecs = {};
  double tone_hz = 0.0;  // the tone its segments carry (at stream time 0 when rising)
  bool video_looking = false;
};

// A request as the station answered it.
struct HlsRequest {
  std::string target = {};
  double seconds = 0.0;  // since the station started
  int status = 0;
};

struct ServedSegment {
  std::string variant = {};
  int64_t sequence = 0;
  double seconds = 0.0;  // since the station started
};

struct HlsWindow {
  int64_t first_sequence = 0;
  int64_t last_sequence = 0;
};

class HlsStation {
 public:
  // Binds and listens before it returns (and starts the TLS front for key_over_https).
  // Throws std::invalid_argument for settings out of range, std::runtime_error when the port
  // cannot be bound or an encoder is missing (naming it).
  explicit HlsStation(HlsConfig config = {});
  ~HlsStation();
  HlsStation(const HlsStation&) = delete;
  HlsStation& operator=(const HlsStation&) = delete;

  const HlsConfig& config() const;
  uint16_t port() const;
  std::string url(std::string_view path) const;  // http://127.0.0.1:<port><path>
  std::string master_url() const;
  // "high" unless named; throws std::out_of_range for a variant the station does not have.
  std::string media_url(std::string_view variant = "high") const;
  // The variants in master playlist order.
  std::vector<HlsVariant> variants() const;
  // Where the playlist says the key is.
  std::string key_url() const;
  const AesBlock& key() const;
  // The IV segment `sequence` is encrypted with (explicit or from the sequence number).
  AesBlock iv_for(int64_t sequence) const;
  // With key_over_https: the TLS front's certificate, the one trust anchor that verifies
  // it; empty otherwise.
  std::string certificate_pem() const;

  // Every segment lasts exactly this long (whole codec frames), as EXTINF says.
  double segment_seconds() const;
  // Stream time of the first sample of segment `sequence`.
  double stream_time_of(int64_t sequence) const;
  // The live window now (for VOD: every segment).
  HlsWindow window() const;
  // The title in force at `seconds` of stream time; empty without titles.
  std::string title_at(double seconds) const;
  // The tone's frequency in `variant`'s audio at `seconds` of stream time.
  double tone_hz_at(double seconds, std::string_view variant = "high") const;

  // Every request answered so far, in order of arrival.
  std::vector<HlsRequest> requests() const;
  // Segments answered 200, in order.
  std::vector<ServedSegment> served_segments() const;
  // Stream time of the earliest segment served so far (the lowest sequence), if any.
  std::optional<double> first_served_stream_time() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sonavire::test
