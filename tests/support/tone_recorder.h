#pragma once
// Records what a PulseAudio sink plays, through its monitor, and says when each sample was
// heard on the steady clock; from that, when the dominant tone changed.
//
// When a sample was heard: the monitor hands the sink's samples on as the sink plays them
// (a null sink plays on the system clock), in fragments of about 10 ms. Each fragment's
// arrival bounds the times of the frames in it and before it from above: frame f of a
// fragment ending at frame e that arrived at T was heard at T - (e - f) / rate at the
// latest. The earliest such bound from the fragments within a second of the frame dates
// it, so the recorder's own delays (the fragment, the socket, the thread being scheduled)
// count only as the least of them, about a millisecond. Not taken out: the time between
// the sink playing a sample and the monitor's fragment being sent, which on a null sink
// is its rendering step, at most the fragment size.
//
// Threads: libpulse's own mainloop thread records; every member may be called from any
// thread (one mutex guards the samples and anchors).

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace sonavire::test {

class ToneRecorder {
 public:
  using Clock = std::chrono::steady_clock;

  struct HeardChange {
    Clock::time_point at;
    double to_hz = 0.0;
  };

  // Connects to the server at `server` (as PULSE_SERVER gives it, "unix:/path") and
  // records `source` (a sink's monitor: "<sink>.monitor") as mono float at sample_rate,
  // from now on. Throws std::runtime_error when the server or source cannot be reached
  // within five seconds.
  ToneRecorder(const std::string& server, const std::string& source, int sample_rate = 44100);
  // Stops recording.
  ~ToneRecorder();
  ToneRecorder(const ToneRecorder&) = delete;
  ToneRecorder& operator=(const ToneRecorder&) = delete;

  int sample_rate() const { return sample_rate_; }
  // Frames recorded so far, and a copy of them.
  size_t frames() const;
  std::vector<float> samples() const;
  // When frame `frame` (fractional, from the first recorded) was heard.
  Clock::time_point heard_at(double frame) const;
  // Every change between hz_a and hz_b so far (FindToneChanges), on the steady clock.
  std::vector<HeardChange> tone_changes(double hz_a, double hz_b) const;
  // What went wrong last, for messages (empty while nothing did).
  std::string error() const;

 private:
  struct Impl;
  const int sample_rate_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sonavire::test
