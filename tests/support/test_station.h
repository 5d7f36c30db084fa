#pragma once
// A loopback internet-radio station for tests, benchmarks and trying the player by hand.
// It serves real encoded audio of a known tone, with interleaved metadata whose title
// changes every few seconds, and can misbehave in the ways listed in Fault.
//
// Threads: one accept thread and one thread per connection, all joined by the destructor.
// Listens on 127.0.0.1 only, on a free port chosen by the system (or StationConfig::port).
//
// Audio: every connection gets its own encoder, fed a continuous sine from the moment it
// connects, so the stream is valid and gap-free however long a client listens (Ogg and FLAC
// included). Encoders run bit-exact: every connection of a station receives the same bytes.
// HE-AAC: there is no HE-AAC encoder here; Codec::AacAdts is AAC-LC in ADTS.
// Opus is always encoded at 48 kHz, whatever sample_rate says.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sonavire::test {

enum class Codec { Mp3, AacAdts, OggVorbis, OggOpus, Flac };

// Faults that concern metadata (metaint values, length bytes, closing mid-block) show only
// to a client that sent "Icy-MetaData: 1"; without it those stations serve plain audio.
// "Closes" means a clean FIN from the station, after about two seconds of audio.
enum class Fault {
  None,
  NotFound,            // 404
  ServerError,         // 500
  Redirect,            // 302 to redirect_target; when that is empty, /stream redirects to
                       // /stream?redirected=1, where the normal stream is served
  RedirectLoop,        // 302 to itself, forever
  RedirectToFile,      // 302 to file:///etc/passwd
  OneBytePerSecond,    // headers and body trickle one byte a second
  CloseMidAudio,       // closes after some audio, between metadata blocks
  CloseMidMetadata,    // closes inside a metadata block
  MetaintZero,         // icy-metaint: 0, no metadata interleaved
  MetaintAbc,          // icy-metaint: abc, no metadata interleaved
  MetaintMax,          // icy-metaint: 2147483647
  LengthByte255NoNul,  // a 4080-byte metadata block with no NUL (the first block)
  HtmlPage,            // 200 text/html with an HTML page
  HugeHeaders,         // 300 KiB of extra headers before the audio
  RandomBytes,         // 200 audio/mpeg, then random bytes
  NeverAnswers,        // reads the request, then sends nothing until the client leaves
  CloseMidHeaders,     // closes halfway through the response headers
  CloseAfterLengthByte,  // closes right after a non-zero metadata length byte
  MetaintNegative,     // icy-metaint: -1, no metadata interleaved
  MetaintHuge,         // icy-metaint: 1180591620717411303424 (2^70), no metadata
  MetaintDuplicated,   // icy-metaint twice: the configured value (used) then twice that
  Playlist,            // 200 audio/x-scpls with a playlist naming this station's url()
  ChunkedTransfer,     // HTTP/1.1 chunked body; metaint counts de-chunked bytes
  RedirectToGopher,    // 302 to gopher://127.0.0.1:<this port>/1stream
  LocationWithCr,      // 302 whose Location value holds a lone CR and then
                       // "X-Injected: 1" (one header line: no LF); a request whose query
                       // holds "next=1" gets the normal stream
  LocationWithEncodedCrLf,  // 302 to <url>?next=1%0D%0AX-Injected:%201; served as above
  OneBytePerSecondBody,  // headers at once, then the body one byte a second
  RawMetadata,         // each non-empty block carries its title as the whole metadata text,
                       // not inside StreamTitle='...'; (titles are sent as given)
  HugeHeaderLine,      // one header line of 10 MB ("X-Huge: aaa..."), then the stream
  ChunkedNegativeSize, // chunked: the first size line is "-10", then the whole stream follows
                       // unchunked (a client that took it would play)
  ChunkedNonHexSize,   // chunked: after about two seconds of audio, between metadata blocks,
                       // the size line "zz"; the stream then carries on unchunked
  MetaintWrapping,     // icy-metaint: 18446744073709559808 (2^64 + 8192), no metadata: a
                       // parser that wraps at 32 or 64 bits takes it for 8192
};

// Every Fault, in declaration order.
inline constexpr std::array kAllFaults = {
    Fault::None,             Fault::NotFound,          Fault::ServerError,
    Fault::Redirect,         Fault::RedirectLoop,      Fault::RedirectToFile,
    Fault::OneBytePerSecond, Fault::CloseMidAudio,     Fault::CloseMidMetadata,
    Fault::MetaintZero,      Fault::MetaintAbc,        Fault::MetaintMax,
    Fault::LengthByte255NoNul, Fault::HtmlPage,        Fault::HugeHeaders,
    Fault::RandomBytes,      Fault::NeverAnswers,      Fault::CloseMidHeaders,
    Fault::CloseAfterLengthByte, Fault::MetaintNegative, Fault::MetaintHuge,
    Fault::MetaintDuplicated, Fault::Playlist,         Fault::ChunkedTransfer,
    Fault::RedirectToGopher, Fault::LocationWithCr,    Fault::LocationWithEncodedCrLf,
    Fault::OneBytePerSecondBody, Fault::RawMetadata,   Fault::HugeHeaderLine,
    Fault::ChunkedNegativeSize, Fault::ChunkedNonHexSize, Fault::MetaintWrapping,
};

// Names as the standalone program's --fault and --codec take them ("close-mid-audio",
// "mp3", "aac", "vorbis", "opus", "flac"). FromName returns nothing for unknown names.
std::string_view FaultName(Fault fault);
std::optional<Fault> FaultFromName(std::string_view name);
std::string_view CodecName(Codec codec);
std::optional<Codec> CodecFromName(std::string_view name);

struct StationConfig {
  Codec codec = Codec::Mp3;
  int bitrate_kbps = 128;        // ignored by FLAC, which is lossless
  double tone_hz = 440.0;
  int sample_rate = 44100;
  int channels = 2;
  bool icy_status_line = true;   // "ICY 200 OK" instead of "HTTP/1.0 200 OK"
  bool paced = true;             // real time after the burst; false: as fast as read
  double burst_seconds = 2.0;
  int metaint = 8192;            // honoured when the client sent Icy-MetaData: 1; <= 0: none
  std::string name = "Sonavire Test Station";
  std::string genre = "Test Tones";
  // Titles in turn, each as raw bytes (UTF-8 or Latin-1 as given; NULs, control characters
  // and invalid UTF-8 are sent as they stand). A title whose "StreamTitle='...';" would
  // exceed 4080 bytes is cut to fit (for Fault::RawMetadata: a text over 4080 bytes).
  std::vector<std::string> titles = {"Tone - First", "Tone - It's; second", "Tone - Caf\xC3\xA9",
                                     "Tone - Caf\xE9"};
  double title_period_seconds = 3.0;
  std::vector<std::pair<std::string, std::string>> extra_headers = {};
  Fault fault = Fault::None;
  std::string redirect_target = {};  // for Fault::Redirect
  uint16_t port = 0;             // 0: any free port
};

class TestStation {
 public:
  // Binds and starts listening before it returns. Throws std::runtime_error when the port
  // cannot be bound or the codec's encoder is missing (the message names the encoder).
  explicit TestStation(StationConfig config = {});
  // Stops accepting, ends every connection (even with clients blocked or silent) and joins
  // all threads; returns within a fraction of a second.
  ~TestStation();
  TestStation(const TestStation&) = delete;
  TestStation& operator=(const TestStation&) = delete;

  // These accessors may be called from any thread.
  uint16_t port() const;
  // http://127.0.0.1:<port>/stream
  std::string url() const;
  // Number of connections accepted so far. Any thread.
  int connections() const;
  // Connections accepted and still being served: the client has not left (as far as the
  // station has noticed) and the station has not closed. Any thread.
  int open_connections() const;
  // The request heads received so far (request line and headers up to the blank line), in
  // order of arrival. Any thread.
  std::vector<std::string> received_requests() const;
  // The first 10 seconds of the encoded stream exactly as every connection sends it, before
  // metadata is interleaved (the live stream carries on past this; it is not flushed).
  // Always the tone, even for Fault::RandomBytes. Encoded on first use and cached for the
  // whole process. Any thread.
  const std::vector<uint8_t>& encoded_loop() const;
  // Content-Type it sends for its codec.
  std::string content_type() const;
  // Sample rate of the audio it encodes (sample_rate, or 48000 for Opus).
  int encoded_sample_rate() const;
  // The value of its icy-br header: bitrate_kbps, or the PCM rate in kbit/s for FLAC.
  int announced_bitrate_kbps() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Encodes `seconds` of a sine tone with FFmpeg's encoders into the codec's stream format
// (MP3 frames, ADTS, Ogg, FLAC), flushed and complete. Results are cached per process.
// Throws std::runtime_error when the encoder is missing (naming it) or refuses the settings.
// Any thread.
std::vector<uint8_t> EncodeTone(Codec codec, double tone_hz, double seconds, int sample_rate,
                                int channels, int bitrate_kbps);

// The strongest frequency in interleaved float PCM (mono mix), in Hz, refined between
// bins; 0 when the input is silent or shorter than 4096 frames.
double DominantFrequency(const float* interleaved, size_t frames, int channels, int sample_rate);

}  // namespace sonavire::test
