#pragma once
// A live HLS presentation (RFC 8216) as one continuous stream for the decoder: the
// master playlist's variant chosen (hls/variant_choice.h), the media playlist reloaded
// as the live window moves (hls/live_cursor.h), and each segment fetched, decrypted
// (AES-128), stripped of its ID3 tags and written into the ring, so the decoder sees
// ADTS, MP3, MPEG-TS or fragmented MP4 (the EXT-X-MAP section first) as if it came from
// one transfer. Titles in the segments' ID3 tags go to the metadata listener as
// "StreamTitle='...';", as ICY metadata would.
//
// Every playlist, key and segment is fetched through HttpFetch: our User-Agent, TLS
// verified, http and https only. A segment answered 404 or 503 is tried once more, then
// skipped; no new segment for three target durations ends the source as lost (Stalled).
//
// Headers: the media playlist's response, followed by icy-br (the variant's BANDWIDTH in
// kbit/s) when the response had none of its own, as the window learns the bit rate from
// it. What the presentation calls itself is not made into a header: StationNames gives it.
//
// Threads: as Source. Start runs on the controlling thread and fetches the playlists and
// the first segment; the source's thread then fetches the rest.

#include <memory>
#include <string>

#include "source/http_source.h"
#include "source/source.h"
#include "source/stream_join.h"
#include "tape/byte_ring.h"

namespace sonavire::engine {

// What an HLS presentation says of its station; each empty when it says nothing.
struct HlsStationNames {
  // The master playlist's name for it (SESSION-DATA com.apple.hls.title, else the chosen
  // variant's NAME).
  std::string presentation;
  // The segments' ID3 frames, the latest that said anything: TRSN (the station's name),
  // TRSO (its owner) and TCON (the genre, as hls::Id3GenreName reads it).
  std::string id3_name;
  std::string id3_owner;
  std::string id3_genre;
  bool operator==(const HlsStationNames&) const = default;
};

class HlsSource : public Source {
 public:
  // url: the playlist (master or media) after redirects; playlist: its body when it was
  // read already, else empty and Start fetches it. The ring must outlive the source.
  // timeouts.reach says where url may lead and, for a body given, where the URLs in it
  // may; each playlist fetched then passes on the class of its own address to the URLs
  // it names (variants, segments, keys; see hop_guard.h).
  HlsSource(std::string url, std::string playlist, ByteRing& ring, HttpTimeouts timeouts = {});
  ~HlsSource() override;  // Stop()
  HlsSource(const HlsSource&) = delete;
  HlsSource& operator=(const HlsSource&) = delete;

  // Reads the playlists, chooses the variant and fetches the first segment that can be
  // had. Throws EngineError: HttpFetch's failures; 2 for a playlist or key answered
  // outside 2xx; 6 for a playlist that is not HLS we play, SAMPLE-AES or another
  // encryption we do not decrypt, a key that is not 16 bytes; 31 when no segment could
  // be fetched; 37 when cancelled.
  void Start() override;
  void Cancel() noexcept override;
  void Stop() noexcept override;

  void set_metadata_listener(MetadataListener listener) override;
  void set_audio_listener(AudioListener listener) override;
  void set_end_listener(EndListener listener) override;
  // The presentation's own rule (three target durations without a new segment) applies
  // instead; segment fetches have their own time limit.
  void set_stall_limit(std::chrono::milliseconds) noexcept override {}
  // As HttpSource::set_audio_join: the bytes written go through join first.
  void set_audio_join(StreamJoin* join);

  std::optional<Failure> EndFailure() const override;
  std::string StatusLine() const override;
  std::vector<HeaderField> Headers() const override;
  // "audio/aac", "audio/mpeg", "video/mp2t" or "audio/mp4", from the first segment.
  std::string ContentType() const override;
  // The media playlist's URL.
  std::string EffectiveUrl() const override;
  // What the master playlist and the segments read so far name the station. Any thread.
  HlsStationNames StationNames() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace sonavire::engine
