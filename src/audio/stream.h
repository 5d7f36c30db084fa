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
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/byte_ring.h"
#include "audio/header_field.h"
#include "audio/http_source.h"
#include "audio/playback_channel.h"
#include "audio/stream_join.h"

namespace sonavire::engine {

struct StreamLimits {
  size_t ring_bytes = 256 * 1024;                 // compressed audio between network and decoder
  std::chrono::milliseconds queue{2000};          // decoded audio between decoder and device
  std::chrono::milliseconds first_audio{10'000};  // from the headers to the recognised format
  std::chrono::milliseconds stall{5000};          // no byte for this long, once playing: lost
                                                  // (0: HttpTimeouts::idle applies throughout)
  HttpTimeouts http;
};

class Stream {
 public:
  // on_metadata: see HttpSource::set_metadata_listener (transfer thread).
  Stream(std::string url, bool want_metadata, int output_rate, StreamLimits limits = {},
         HttpSource::MetadataListener on_metadata = {});
  ~Stream();  // Close()
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Connects and blocks until the response headers are in with a 2xx status and the
  // decoder has recognised the format; the decoder then goes on filling the channel.
  // Throws EngineError: the HTTP source's codes (20, 31, 2, 1, 37), 6 when the data is
  // not decodable audio, 31 when no audio came within limits.first_audio, 37 when
  // cancelled. The stream is closed when it throws. Call once.
  void Open();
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
  // The demuxer and codec found, as "mp3/mp3float"; empty before Open succeeds.
  std::string format_name() const;

 private:
  void DecodeLoop(std::string content_type) noexcept;
  std::unique_ptr<HttpSource> NewSource();
  // The transfer thread's end: a transfer that ends before the stream plays finishes
  // the ring, so the decoder sees the end of what came.
  void OnTransferEnded() noexcept;

  const std::string url_;
  const bool want_metadata_;
  const int output_rate_;
  const StreamLimits limits_;
  const HttpSource::MetadataListener on_metadata_;
  ByteRing ring_;
  std::shared_ptr<PlaybackChannel> channel_;
  StreamJoin join_;  // fed by the current transfer only

  mutable std::mutex mutex_;  // everything below
  std::condition_variable changed_;
  std::unique_ptr<HttpSource> source_;  // swapped by Rejoin
  HttpSource* joining_ = nullptr;       // the one Rejoin waits for, so Cancel reaches it
  bool playing_ = false;                // recognised: from now on a lost transfer may rejoin
  bool ended_early_ = false;            // the transfer ended before that: no rejoin
  enum class Phase { Opening, Recognised, Failed } phase_ = Phase::Opening;
  ErrorCode failure_code_ = ErrorCode::Ok;
  std::string failure_text_;
  std::string format_name_;
  bool cancelled_ = false;

  std::thread decoder_thread_;  // controlling thread only
};

}  // namespace sonavire::engine
