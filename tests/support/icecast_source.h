#pragma once
// A source client for IcecastServer, as a live encoder is one: HTTP PUT of a mount with
// Basic authentication and the codec's content type, then a tone encoded as it goes
// (ToneEncoder; MP3 unless told otherwise), at the pace of real time after a short lead,
// from a thread of its own. An Ogg source can play songs: every song_seconds it ends its
// stream and begins a new one, whose comment header names the next of `titles`, as Ogg
// encoders name each song (the server passes the chain on to its listeners). Stop is an encoder that stops
// (the connection closes; the mount goes away), and Start again an encoder that starts afresh (a new stream,
// from its first frame).
//
// Threads: construct, Start, Stop and destroy on one thread; the getters from any thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "stop_signal.h"
#include "tone_encoder.h"
#include "unique_fd.h"

namespace sonavire::test {

class IcecastSource {
 public:
  struct Options {
    std::string mount = "/tone.mp3";
    std::string password;                        // the server's source password
    ToneParameters tone{};                       // MP3 at 128 kbit/s of 440 Hz unless told otherwise
    std::string name = "Sonavire Icecast Tone";  // Ice-Name, which listeners get as icy-name
    double lead_seconds = 1.0;                   // sent at once, so a listener's burst has audio
    // Ogg only: when above 0, the stream is a chain of songs this long, song i with the
    // comment TITLE=titles[i % titles.size()] (none when titles is empty).
    double song_seconds = 0.0;
    std::vector<std::string> titles{};
  };

  IcecastSource(uint16_t port, Options options);
  ~IcecastSource();  // Stop()
  IcecastSource(const IcecastSource&) = delete;
  IcecastSource& operator=(const IcecastSource&) = delete;

  // Connects, sends the request and waits (up to 5 s) for the server's 2xx; then the
  // thread streams until Stop. Throws std::runtime_error when the server refuses (what()
  // gives its status line) or does not answer. Not while it runs.
  void Start();
  // Closes the connection and joins the thread; nothing when stopped. The next Start may
  // use another tone (set_tone).
  void Stop() noexcept;
  void set_tone(const ToneParameters& tone) { options_.tone = tone; }

  bool running() const { return thread_.joinable() && !ended_.load(); }
  // Seconds of tone sent by the current (or last) connection.
  double seconds_sent() const { return seconds_sent_.load(); }

 private:
  void Stream(std::unique_ptr<ToneEncoder> encoder) noexcept;
  // The encoder of song `index` (see Options::song_seconds).
  std::unique_ptr<ToneEncoder> SongEncoder(size_t index) const;

  const uint16_t port_;
  Options options_;
  UniqueFd socket_;
  std::unique_ptr<StopSignal> stop_;
  std::thread thread_;
  std::atomic<bool> ended_{false};
  std::atomic<double> seconds_sent_{0};
};

}  // namespace sonavire::test
