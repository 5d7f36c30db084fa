#pragma once
// One connection to the station: reading the request, writing the response, streaming.
// Fault handlers (fault_handlers.cpp) compose these pieces, one function per behaviour.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "audio_source.h"
#include "connection_faults.h"
#include "http_request.h"
#include "icy_metadata.h"
#include "stop_signal.h"
#include "test_station.h"
#include "tone_encoder.h"
#include "unique_fd.h"

namespace sonavire::test {

// What all connections of one station share; fixed once the station listens.
struct StationContext {
  StationConfig config;
  uint16_t port = 0;
  ToneParameters tone;
  std::string content_type;
  int announced_bitrate_kbps = 0;

  std::string url() const;  // http://127.0.0.1:<port>/stream
};

// One metadata boundary, as the stream is about to send it; a plan's edit_block may change
// `bytes` and `close_after`.
struct MetadataBlockPlan {
  int64_t index = 0;                       // 0 for the first block
  double audio_seconds = 0.0;              // stream time at this boundary (roughly)
  std::string current_title;               // by the schedule; empty when there are no titles
  std::string bytes;                       // length byte and payload
  size_t close_after = std::string::npos;  // send only this many bytes of it, then end
};

struct StreamPlan {
  int64_t metaint = 0;                // interleave a block every metaint audio bytes; 0: none
  double close_after_seconds = -1.0;  // >= 0: once the stream reaches this time, end it in
                                      // the middle of the current metadata run (or at the
                                      // end of the current piece without metadata)
  std::function<void(MetadataBlockPlan&)> edit_block = {};  // may be empty
  std::unique_ptr<AudioSource> source = {};                 // empty: the station's tone
};

// The station's side of its connections: the connection-level faults and where the tone
// comes from. Called from connection threads, any number at once.
class ConnectionHost {
 public:
  virtual ~ConnectionHost() = default;
  // Connection `number` begins streaming audio (once per connection).
  virtual StreamLimits begin_stream(int number) = 0;
  // The tone for connection `number`'s stream: its own encoder, or the shared broadcast.
  virtual std::unique_ptr<AudioSource> tone_source(int number) = 0;
  // Connection `number` sent `audio` (its audio bytes, in order) and then, when `mark` is
  // there, a title block.
  virtual void record_sent(int number, std::span<const uint8_t> audio,
                           const std::optional<TitleMark>& mark) = 0;
};

// Used by the one thread that serves the connection. Every send honours the stop signal.
class Exchange {
 public:
  // `host` must outlive the exchange; `number` is 1 for the station's first connection.
  Exchange(UniqueFd socket, const StationContext& station, const StopSignal& stop, ConnectionHost& host,
           int number);

  // Reads the request head. False when the client left, sent something that is not a
  // request, or stop was requested.
  bool read_request();
  const HttpRequest& request() const { return request_; }
  const StationContext& station() const { return station_; }
  const StationConfig& config() const { return station_.config; }
  // The configured metaint when the client asked for metadata and it is positive; else 0.
  int64_t metaint_for_client() const;

  // Writes bytes in the current output mode. False when the client left or stop came.
  bool send(std::string_view bytes);
  // From now on every byte goes out alone, a second after the one before.
  void trickle_one_byte_per_second() { trickle_ = true; }
  // From now on bytes go out as HTTP/1.1 chunks (of assorted sizes).
  void use_chunked_encoding() { chunked_ = true; }
  // From now on bytes go out as they are, even after use_chunked_encoding().
  void use_plain_encoding() { chunked_ = false; }

  // The station's usual status line and headers, without the blank line that ends them.
  // `metaint_value`: the icy-metaint header's value, or nothing to leave it out.
  // `status_line`, `content_type`: replace the configured ones when not empty.
  std::string ok_head(const std::optional<std::string>& metaint_value, std::string_view status_line = {},
                      std::string_view content_type = {}) const;

  // Streams audio (with metadata as planned) until the client leaves, stop is requested,
  // the plan ends it or the host's limits do (a stall waits here until the client leaves;
  // a drop returns with dropped() set). Paced as configured. The limits count the audio of
  // every stream() of this exchange. Throws what the audio source throws.
  void stream(StreamPlan plan);
  // The stream reached its drop limit: the caller ends the connection with drop().
  bool dropped() const { return dropped_; }
  // Ends the connection at once: a FIN (then waits briefly for the client, as
  // close_gracefully), or a reset once the client's side has taken what was sent.
  void drop(bool with_reset);

  // Discards whatever the client sends until it closes or stop is requested.
  void wait_until_client_leaves();
  // Ends our side (FIN) and waits briefly for the client to close, so it sees every byte.
  void close_gracefully();

 private:
  double seconds_since_connected() const;
  bool send_raw(std::string_view bytes);
  bool send_chunked(std::string_view bytes);
  // `decided`: the title index the audio source decided for this block, if it does.
  MetadataBlockPlan next_block(int64_t index, double audio_seconds, std::optional<size_t> decided);

  UniqueFd socket_;
  const StationContext& station_;
  const StopSignal& stop_;
  ConnectionHost& host_;
  const int number_;
  std::optional<StreamLimits> limits_;  // asked for when the first stream begins
  double streamed_seconds_ = 0.0;       // audio of the streams before the current one
  int64_t audio_sent_ = 0;              // audio bytes of every stream so far
  bool dropped_ = false;
  std::chrono::steady_clock::time_point connected_at_;
  HttpRequest request_;
  std::string received_;  // bytes read so far
  TitleSchedule titles_;
  std::optional<size_t> last_title_index_;
  bool trickle_ = false;
  bool trickle_started_ = false;  // a trickled byte went out: wait before the next
  bool chunked_ = false;
  size_t chunk_pattern_position_ = 0;
};

}  // namespace sonavire::test
