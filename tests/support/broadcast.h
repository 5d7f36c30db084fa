#pragma once
// One encoded stream on one clock, shared by every connection of a station with
// StationConfig::shared_timeline: a connection joins where the broadcast is, so two
// connections carry the same bytes for the same broadcast times.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "audio_source.h"
#include "test_station.h"
#include "tone_encoder.h"

namespace sonavire::test {

// Any thread; one mutex guards the encoder, the pieces and the readers. The station must
// outlive every source join() returned.
class Broadcast {
 public:
  // Starts the clock, `on_air` back from now (the time missed is encoded when the first
  // listener joins). Throws std::runtime_error for codecs whose stream cannot be joined
  // at a frame (Ogg, FLAC) and what ToneEncoder throws.
  explicit Broadcast(const ToneParameters& tone, std::chrono::steady_clock::duration on_air = {});
  ~Broadcast();
  Broadcast(const Broadcast&) = delete;
  Broadcast& operator=(const Broadcast&) = delete;

  // A source for connection `connection` that starts at the piece (a whole number of
  // frames: what one encoder step gave) holding broadcast time now - lead_seconds, or at
  // the stream's start when that is before it. Its produce() returns seconds since that
  // start. Records the start for starts(). Encodes up to now first when it has to.
  std::unique_ptr<AudioSource> join(int connection, double lead_seconds);
  // Every join so far, in order.
  std::vector<TimelineStart> starts() const;

 private:
  class Reader;
  struct Piece {
    int64_t byte_offset = 0;
    double start_seconds = 0.0;
    double end_seconds = 0.0;
    std::vector<uint8_t> bytes;
  };

  double now_seconds() const;
  // Encodes until the broadcast holds piece `index`. Locked.
  void encode_through(int64_t index);
  // Forgets pieces no reader needs and no later join can need. Locked.
  void trim();
  // Copies piece `index` for reader `reader`, which then wants the next one.
  double take(int64_t reader, int64_t index, double since_seconds, std::vector<uint8_t>& out);
  void leave(int64_t reader);

  const std::chrono::steady_clock::time_point started_;
  mutable std::mutex mutex_;
  ToneEncoder encoder_;
  std::deque<Piece> pieces_;
  int64_t first_index_ = 0;  // index of pieces_.front()
  int64_t bytes_encoded_ = 0;
  double seconds_encoded_ = 0.0;
  double lead_seconds_ = 0.0;           // the longest lead asked for: trim() keeps that much
  std::map<int64_t, int64_t> readers_;  // reader id -> index of the next piece it wants
  int64_t next_reader_ = 0;
  std::vector<TimelineStart> starts_;
};

}  // namespace sonavire::test
