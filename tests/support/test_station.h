#pragma once
// A loopback internet-radio station for tests, benchmarks and trying the player by hand.
// It serves real encoded audio of a known tone, with interleaved metadata whose title
// changes every few seconds, and can misbehave in the ways listed in Fault.
//
// Threads: one accept thread and one thread per connection, all joined by the destructor.
// Listens on 127.0.0.1 only, on a free port chosen by the system.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sonavire::test {

enum class Codec { Mp3, AacAdts, OggVorbis, OggOpus, Flac };

enum class Fault {
  None,
  NotFound,            // 404
  ServerError,         // 500
  Redirect,            // 302 to redirect_target (default: this station's /stream)
  RedirectLoop,        // 302 to itself, forever
  RedirectToFile,      // 302 to file:///etc/passwd
  OneBytePerSecond,    // headers and body trickle one byte a second
  CloseMidAudio,       // closes after some audio, between metadata blocks
  CloseMidMetadata,    // closes inside a metadata block
  MetaintZero,         // icy-metaint: 0, no metadata interleaved
  MetaintAbc,          // icy-metaint: abc, no metadata interleaved
  MetaintMax,          // icy-metaint: 2147483647
  LengthByte255NoNul,  // a 4080-byte metadata block with no NUL
  HtmlPage,            // 200 text/html with an HTML page
  HugeHeaders,         // 300 KiB of extra headers before the audio
  RandomBytes,         // 200 audio/mpeg, then random bytes
};

struct StationConfig {
  Codec codec = Codec::Mp3;
  int bitrate_kbps = 128;
  double tone_hz = 440.0;
  int sample_rate = 44100;
  int channels = 2;
  bool icy_status_line = true;   // "ICY 200 OK" instead of "HTTP/1.0 200 OK"
  bool paced = true;             // real time after the burst; false: as fast as read
  double burst_seconds = 2.0;
  int metaint = 8192;            // honoured when the client sent Icy-MetaData: 1
  std::string name = "Sonavire Test Station";
  std::string genre = "Test Tones";
  // Titles in turn, each as raw bytes (UTF-8 or Latin-1 as given).
  std::vector<std::string> titles = {"Tone - First", "Tone - It's; second", "Tone - Caf\xC3\xA9",
                                     "Tone - Caf\xE9"};
  double title_period_seconds = 3.0;
  std::vector<std::pair<std::string, std::string>> extra_headers;
  Fault fault = Fault::None;
  std::string redirect_target;   // for Fault::Redirect
};

class TestStation {
 public:
  explicit TestStation(StationConfig config = {});
  ~TestStation();
  TestStation(const TestStation&) = delete;
  TestStation& operator=(const TestStation&) = delete;

  uint16_t port() const;
  // http://127.0.0.1:<port>/stream
  std::string url() const;
  // Number of connections accepted so far.
  int connections() const;
  // The encoded audio loop the station serves (for checks on what was sent).
  const std::vector<uint8_t>& encoded_loop() const;
  // Content-Type it sends for its codec.
  std::string content_type() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Encodes `seconds` of a sine tone with FFmpeg's encoders into the codec's stream format
// (MP3 frames, ADTS, Ogg, FLAC). Throws std::runtime_error when the encoder is missing.
std::vector<uint8_t> EncodeTone(Codec codec, double tone_hz, double seconds, int sample_rate,
                                int channels, int bitrate_kbps);

// The strongest frequency in interleaved float PCM (mono mix), in Hz, refined between
// bins; 0 when the input is silent or shorter than 4096 frames.
double DominantFrequency(const float* interleaved, size_t frames, int channels, int sample_rate);

}  // namespace sonavire::test
