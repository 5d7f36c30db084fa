#pragma once
// One internet stream: the HTTP source filling the compressed-audio ring, the decoder
// thread emptying it into the playback channel's PCM queue, and that channel, which the
// output mixes once the stream is attached to it.
//
// A stream that plays can lose its transfer (the server ends it, a reset, a stall) and
// go on through a new one: Rejoin connects again to the same URL and the new bytes go on
// into the same ring, so the decoder and the device carry on where they were. Until the
// owner rejoins or gives up (Finish), the decoder waits and the channel plays out what
// it holds.
//
// Threads: construct, Open, Rejoin, Finish, Close and destroy on one controlling thread;
// Cancel and the getters from any thread. The stream's own threads are the transfer
// thread (inside the HTTP source) and the decoder thread; both have ended when Close
// returns.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/worker_thread.h"
#include "decode/decoder.h"
#include "net/header_field.h"
#include "output/playback_channel.h"
#include "player/stream_limits.h"
#include "player/title_timeline.h"
#include "playlist/kind.h"
#include "source/hls_source.h"
#include "source/http_source.h"
#include "source/ogg_titles.h"
#include "source/stream_join.h"
#include "tape/byte_ring.h"
#include "tape/song_tape.h"

namespace sonavire::engine {

// What a URL answered with instead of audio: a playlist, read whole.
struct PlaylistReply {
  playlist::Kind kind = playlist::Kind::None;
  std::string url;   // where it came from, after redirects: its entries are relative to it
  std::string body;  // at most playlist::kMaxPlaylistBytes
  // Whether its entries may lead to addresses that are not public (the address it came
  // from was not public; HttpSource::NamesMayReachPrivate).
  bool names_may_reach_private = true;
};

class Stream {
 public:
  // on_metadata and on_audio: see Source::set_metadata_listener and set_audio_listener
  // (the source's thread; each source of the stream in turn, offsets going on across
  // rejoins).
  Stream(std::string url, bool want_metadata, int output_rate, StreamLimits limits = {},
         Source::MetadataListener on_metadata = {}, Source::AudioListener on_audio = {});
  ~Stream();  // Close()
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Connects and blocks until the response headers are in with a 2xx status and the
  // decoder has recognised the format; the decoder then goes on filling the channel.
  // When the response is a playlist instead (by its type, the URL's extension or its
  // first bytes; see playlist/detect.h), reads it whole within limits.first_audio and
  // returns it; the stream is then closed and plays nothing. An HLS playlist is not
  // returned: the stream plays it, through an HlsSource in place of the transfer.
  // Throws EngineError: the HTTP source's codes (20, 31, 2, 1, 37), 6 when the data is
  // not decodable audio or a playlist over 1 MiB, 31 when no audio (or not the whole
  // playlist) came within limits.first_audio, 37 when cancelled. The stream is closed
  // when it throws. Call once.
  std::optional<PlaylistReply> Open();
  // Why the stream's transfer ended after the stream began to play, when the stream can
  // go on through Rejoin; nullopt while the transfer runs. A transfer that ended before
  // the stream played is not lost: what came plays out and the stream ends. Any thread.
  std::optional<Failure> Lost() const;
  // After Lost: connects again and blocks until the new response's headers are in with a
  // 2xx status; its bytes then go on into the ring. Throws EngineError as Open does
  // (with retry_helps set as the failure deserves), or Unknown when cancelled.
  void Rejoin();
  // Gives up: what the ring and the queue hold plays out, then the channel ends.
  void Finish() noexcept;
  // Makes an Open or Rejoin under way on another thread give up soon, and silences the
  // stream at once (its queued audio is dropped). Any thread, any time.
  void Cancel() noexcept;
  // Ends the transfer and the decoder and joins their threads. Safe to call twice.
  void Close() noexcept;

  const std::shared_ptr<PlaybackChannel>& channel() const { return channel_; }
  // The stream's compressed audio and titles, fed by its sources (see SongTape); finished
  // by Close. Any thread.
  const std::shared_ptr<SongTape>& tape() const { return tape_; }
  // The final response's status line and header fields (see HttpSource).
  std::string status_line() const;
  std::vector<HeaderField> headers() const;
  // Bytes of stream data (after de-interleaving) taken by the decoder so far.
  uint64_t bytes_decoded() const { return ring_.total_read(); }
  // Decoded audio waiting for the device, as a share of the queue (0 to 1).
  float buffer_fill() const;
  // How the connections were joined: bytes dropped as repeats at the last rejoin and in
  // all, and rejoins where no repeat was found. Any thread.
  const StreamJoin& join() const { return join_; }
  // The media playlist that plays, when Open found HLS; empty otherwise. Any thread.
  std::string hls_media_url() const;
  // What the HLS presentation names its station (HlsSource::StationNames), when Open
  // found HLS; nullopt otherwise. Any thread.
  std::optional<HlsStationNames> hls_station_names() const;
  // The demuxer and codec found, as "mp3/mp3float"; empty before Open succeeds.
  std::string format_name() const;
  // The stream's metadata changes (ICY blocks, HLS titles, the titles of a chained Ogg
  // stream's comment headers), each handed out once the
  // device has played up to the audio that followed it (see TitleTimeline): `heard` is
  // the queue frame heard now (PlaybackChannel::HeardFrame). TakeAllMetadata hands out
  // every change waiting, heard or not. Any thread; a lock of the stream's own, never
  // held while calling out.
  std::vector<std::string> TakeHeardMetadata(uint64_t heard);
  std::vector<std::string> TakeAllMetadata();
  // The latest change heard by then, without taking it.
  std::optional<std::string> LatestHeardMetadata(uint64_t heard) const;
  // The queue frame where the next change waiting begins, once the decoder has reached it.
  std::optional<uint64_t> NextMetadataFrame() const;

  // When Open had the final response's headers, and when the decoder had recognised the
  // format and decoded its first audio; the epoch until then. Controlling thread, after Open.
  std::chrono::steady_clock::time_point connected_at() const { return connected_at_; }
  std::chrono::steady_clock::time_point decoded_at() const { return decoded_at_; }

 private:
  void DecodeLoop(std::string content_type) noexcept;
  // Whether the response just in is a playlist: by type and URL, else by its first bytes.
  playlist::Kind PlaylistKindOfResponse();
  // The rest of the response, which is a playlist. Throws as Open.
  std::string ReadPlaylist();
  // The source of a new connection: a transfer of url_, or the HLS presentation once
  // Open found one.
  std::unique_ptr<Source> NewSource();
  std::unique_ptr<HttpSource> NewHttpSource();
  // Sets the listeners every source of the stream gets.
  void Listen(Source& source);
  // Open found an HLS playlist at `url` (body read whole): its presentation becomes the
  // source. Throws as HlsSource::Start.
  void SwitchToHls(std::string url, std::string body);
  // The transfer thread's end: a transfer that ends before the stream plays finishes
  // the ring, so the decoder sees the end of what came.
  void OnTransferEnded() noexcept;
  // Lets the source pause between reads (see StreamLimits::read_pause).
  void AllowReadPauses(Source& source);
  // Takes changes from the timeline with `take` (under titles_mutex_), and tells the tape
  // where the audio heard now comes from.
  std::vector<std::string> TakeMetadata(const std::function<std::vector<std::string>(TitleTimeline&)>& take);
  // A source's metadata: into the timeline, then to the owner's listener.
  void OnMetadata(const std::string& text, uint64_t offset);
  // Decoder thread: what it queued from queue frame `frame` on came of `origin`.
  void NoteDecoded(const std::optional<Decoder::Origin>& origin, uint64_t frame, size_t frames);

  const std::string url_;
  const bool want_metadata_;
  const int output_rate_;
  const StreamLimits limits_;
  const Source::MetadataListener on_metadata_;
  const Source::AudioListener on_audio_;
  ByteRing ring_;
  const std::shared_ptr<SongTape> tape_ = std::make_shared<SongTape>();
  std::shared_ptr<PlaybackChannel> channel_;
  StreamJoin join_;                  // fed by the current transfer only
  mutable std::mutex titles_mutex_;  // titles_; taken alone
  TitleTimeline titles_;
  OggTitleScanner ogg_titles_;  // the sources' threads, which take turns

  mutable std::mutex mutex_;  // everything below
  std::condition_variable changed_;
  std::unique_ptr<Source> source_;        // swapped by Rejoin, and by Open for HLS
  Source* joining_ = nullptr;             // the one Rejoin waits for, so Cancel reaches it
  HttpSource* first_transfer_ = nullptr;  // Open's, while it is source_
  std::string hls_url_;                   // the HLS playlist, once Open found one (set under mutex_)
  HlsStationNames hls_names_;             // what the presentations before a rejoin named
  bool hls_may_reach_private_ = true;     // its class (HttpTimeouts::reach); controlling thread
  bool playing_ = false;                  // recognised: from now on a lost transfer may rejoin
  bool ended_early_ = false;              // the transfer ended before that: no rejoin
  enum class Phase { Opening, Recognised, Failed } phase_ = Phase::Opening;
  ErrorCode failure_code_ = ErrorCode::Ok;
  std::string failure_text_;
  std::string format_name_;
  bool cancelled_ = false;
  std::chrono::steady_clock::time_point recognised_at_{};  // when phase_ became Recognised

  std::chrono::steady_clock::time_point connected_at_{};  // controlling thread only
  std::chrono::steady_clock::time_point decoded_at_{};    // controlling thread only
  // Started by Open; it stops as the ring and the queue are aborted. Controlling thread only.
  WorkerThread decoder_thread_{"decoder", CpuShare::Counted};
};

}  // namespace sonavire::engine
