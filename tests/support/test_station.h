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
// With StationConfig::shared_timeline the connections share one encoder and one clock
// instead, and a connection joins the stream where the broadcast is.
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
  NotFound,                 // 404
  ServerError,              // 500
  Redirect,                 // 302 to redirect_target; when that is empty, /stream redirects to
                            // /stream?redirected=1, where the normal stream is served
  RedirectLoop,             // 302 to itself, forever
  RedirectToFile,           // 302 to file:///etc/passwd
  OneBytePerSecond,         // headers and body trickle one byte a second
  CloseMidAudio,            // closes after some audio, between metadata blocks
  CloseMidMetadata,         // closes inside a metadata block
  MetaintZero,              // icy-metaint: 0, no metadata interleaved
  MetaintAbc,               // icy-metaint: abc, no metadata interleaved
  MetaintMax,               // icy-metaint: 2147483647
  LengthByte255NoNul,       // a 4080-byte metadata block with no NUL (the first block)
  HtmlPage,                 // 200 text/html with an HTML page
  HugeHeaders,              // 300 KiB of extra headers before the audio
  RandomBytes,              // 200 audio/mpeg, then random bytes
  NeverAnswers,             // reads the request, then sends nothing until the client leaves
  CloseMidHeaders,          // closes halfway through the response headers
  CloseAfterLengthByte,     // closes right after a non-zero metadata length byte
  MetaintNegative,          // icy-metaint: -1, no metadata interleaved
  MetaintHuge,              // icy-metaint: 1180591620717411303424 (2^70), no metadata
  MetaintDuplicated,        // icy-metaint twice: the configured value (used) then twice that
  Playlist,                 // 200 audio/x-scpls with a playlist naming this station's url()
  ChunkedTransfer,          // HTTP/1.1 chunked body; metaint counts de-chunked bytes
  RedirectToGopher,         // 302 to gopher://127.0.0.1:<this port>/1stream
  LocationWithCr,           // 302 whose Location value holds a lone CR and then
                            // "X-Injected: 1" (one header line: no LF); a request whose query
                            // holds "next=1" gets the normal stream
  LocationWithEncodedCrLf,  // 302 to <url>?next=1%0D%0AX-Injected:%201; served as above
  OneBytePerSecondBody,     // headers at once, then the body one byte a second
  RawMetadata,              // each non-empty block carries its title as the whole metadata text,
                            // not inside StreamTitle='...'; (titles are sent as given)
  HugeHeaderLine,           // one header line of 10 MB ("X-Huge: aaa..."), then the stream
  ChunkedNegativeSize,      // chunked: the first size line is "-10", then the whole stream follows
                            // unchunked (a client that took it would play)
  ChunkedNonHexSize,        // chunked: after about two seconds of audio, between metadata blocks,
                            // the size line "zz"; the stream then carries on unchunked
  MetaintWrapping,          // icy-metaint: 18446744073709559808 (2^64 + 8192), no metadata: a
                            // parser that wraps at 32 or 64 bits takes it for 8192
};

// Every Fault, in declaration order.
inline constexpr std::array kAllFaults = {
    Fault::None,
    Fault::NotFound,
    Fault::ServerError,
    Fault::Redirect,
    Fault::RedirectLoop,
    Fault::RedirectToFile,
    Fault::OneBytePerSecond,
    Fault::CloseMidAudio,
    Fault::CloseMidMetadata,
    Fault::MetaintZero,
    Fault::MetaintAbc,
    Fault::MetaintMax,
    Fault::LengthByte255NoNul,
    Fault::HtmlPage,
    Fault::HugeHeaders,
    Fault::RandomBytes,
    Fault::NeverAnswers,
    Fault::CloseMidHeaders,
    Fault::CloseAfterLengthByte,
    Fault::MetaintNegative,
    Fault::MetaintHuge,
    Fault::MetaintDuplicated,
    Fault::Playlist,
    Fault::ChunkedTransfer,
    Fault::RedirectToGopher,
    Fault::LocationWithCr,
    Fault::LocationWithEncodedCrLf,
    Fault::OneBytePerSecondBody,
    Fault::RawMetadata,
    Fault::HugeHeaderLine,
    Fault::ChunkedNegativeSize,
    Fault::ChunkedNonHexSize,
    Fault::MetaintWrapping,
};

// Names as the standalone program's --fault and --codec take them ("close-mid-audio",
// "mp3", "aac", "vorbis", "opus", "flac"). FromName returns nothing for unknown names.
std::string_view FaultName(Fault fault);
std::optional<Fault> FaultFromName(std::string_view name);
std::string_view CodecName(Codec codec);
std::optional<Codec> CodecFromName(std::string_view name);

struct StationConfig {
  Codec codec = Codec::Mp3;
  int bitrate_kbps = 128;  // ignored by FLAC, which is lossless
  double tone_hz = 440.0;
  int sample_rate = 44100;
  int channels = 2;
  bool icy_status_line = true;  // "ICY 200 OK" instead of "HTTP/1.0 200 OK"
  bool paced = true;            // real time after the burst; false: as fast as read
  double burst_seconds = 2.0;
  int metaint = 8192;  // honoured when the client sent Icy-MetaData: 1; <= 0: none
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
  uint16_t port = 0;                 // 0: any free port

  // Connection-level faults, for testing reconnection. They combine with `fault` and with
  // each other. "Seconds of audio" are stream seconds as the encoder counts them (the burst
  // included), not wall time; connections are numbered 1, 2, ... in order of acceptance.

  // > 0: the station closes a connection once it has sent this many seconds of audio
  // (within one codec frame; metadata blocks already begun are sent whole).
  double drop_after_seconds = 0;
  // How many connections drop: the first drop_count connections that stream audio (a
  // connection answered 503, or one whose fault sends no audio, is not counted).
  // 0: every connection. Negative: the constructor throws std::invalid_argument.
  int drop_count = 1;
  // The drop is a TCP reset (SO_LINGER 0) instead of a FIN. The station first waits (up to
  // two seconds) until the client's side has taken every byte it sent, so the client reads
  // the whole stream up to the drop and then gets ECONNRESET.
  bool drop_with_reset = false;
  // > 0: at each drop the station stops listening before the client sees the drop, and for
  // this many seconds nothing listens (connect() fails with ECONNREFUSED); then it listens
  // again on the same port (SO_REUSEADDR) and serves as before. A connection that was
  // waiting in the backlog when listening stopped is reset.
  double refuse_after_drop_seconds = 0;
  // > 0: connection 1 sends nothing more once it has sent this many seconds of audio, and
  // keeps its socket open until the client leaves (or the station ends). Later connections
  // are served normally.
  double stall_after_seconds = 0;
  // Connections 2 to reconnects_answered_503 + 1 are answered "HTTP/1.0 503 Service
  // Unavailable" with a short text body, whatever `fault` says, and closed (FIN); the
  // first and those after are served normally. Negative: std::invalid_argument.
  int reconnects_answered_503 = 0;
  // The this many connections after those (from reconnects_answered_503 + 2 on) are
  // answered "HTTP/1.0 404 Not Found", as a streaming server answers for a mount whose
  // source is away (an encoder restarting), and closed; those after are served normally.
  // Negative: std::invalid_argument.
  int reconnects_answered_404 = 0;
  // One broadcast for all connections, on one clock that starts when the station is
  // constructed. A connection accepted at broadcast time T starts at the encoded stream
  // position of T - burst_seconds (clamped at 0), rounded down to a frame boundary; it gets
  // that burst as fast as it reads, then real time (or everything as fast as it reads when
  // `paced` is false). So connections carry the same bytes for the same broadcast times,
  // and a client that reconnects gets audio it already had. Metadata counts from each
  // connection's first body byte. The bytes are those of encoded_loop() and on.
  // Only for Mp3 and AacAdts (whose frames stand alone); for Ogg and FLAC, which need
  // their stream headers first, the constructor throws std::runtime_error.
  // A station left without listeners encodes the time it missed when the next one joins.
  bool shared_timeline = false;
  // With shared_timeline: the broadcast has been on this long when the station is
  // constructed (its clock starts that far back), as a real station's has been on for
  // longer than its burst. Negative or not finite: std::invalid_argument.
  double on_air_seconds = 0;
  // The tone's pitch rises with stream time: RisingToneHz gives it. Encoding stays
  // bit-exact and cached.
  bool rising_tone = false;
  // Not empty: every title has a tone of its own, the one under titles[i] being
  // title_tones[i % title_tones.size()] (tone_hz is then unused), and the titles follow
  // stream time instead of the clock: title turn t is due at t * title_period_seconds of
  // stream time (the burst counts as stream time like the rest). The tone changes at the
  // first codec frame due whose start lies just after a metadata block, and that block is
  // the first to name the new title: a client that shows a title from the first audio
  // after its block hears the new tone from then on (MP3 to the sample; AAC within a
  // frame; Ogg within a page, about 100 ms). Encoder and decoder delay are counted: the
  // tone changes at the first decoded sample of that frame. Without metadata the tone
  // changes at the first frame due. With shared_timeline or rising_tone the constructor
  // throws std::invalid_argument.
  std::vector<double> title_tones = {};
  // Each connection keeps the first this many audio bytes it sent, for SentAudio()
  // (0: none).
  size_t record_audio_bytes = size_t{32} << 20;
};

// The rising tone climbs from tone_hz by this much per second of stream time ...
inline constexpr double kRisingToneHzPerSecond = 20.0;
// ... and falls back to tone_hz every this many seconds.
inline constexpr double kRisingTonePeriodSeconds = 60.0;

// The tone's frequency at `seconds` of stream time (from the stream's first sample):
// tone_hz, or with rising_tone tone_hz + kRisingToneHzPerSecond * (seconds modulo
// kRisingTonePeriodSeconds). Pure; any thread.
double RisingToneHz(const StationConfig& config, double seconds);

// Where a connection joined the shared broadcast (StationConfig::shared_timeline).
struct TimelineStart {
  int connection = 0;       // 1 for the first accepted connection
  int64_t byte_offset = 0;  // into the encoded stream, metadata not counted
  double seconds = 0.0;     // stream time at that offset
};

// A title block a connection sent (a block carrying a title, sent whole; the 1-byte empty
// blocks are not marks).
struct TitleMark {
  std::string title;         // as the station's titles list gives it
  int64_t audio_offset = 0;  // audio bytes the connection sent before the block (from its
                             // first body byte, metadata not counted): the first audio
                             // byte after the block
  bool operator==(const TitleMark&) const = default;
};

class TestStation {
 public:
  // Binds and starts listening before it returns. Throws std::runtime_error when the port
  // cannot be bound, the codec's encoder is missing (the message names the encoder) or
  // shared_timeline is asked of a codec that cannot have it; std::invalid_argument for a
  // negative drop_count or reconnects_answered_503.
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
  // Always the tone, even for Fault::RandomBytes; with title_tones, the first title's
  // tone, which the stream carries only up to the first change. Encoded on first use and cached for the
  // whole process. Any thread.
  const std::vector<uint8_t>& encoded_loop() const;
  // Content-Type it sends for its codec.
  std::string content_type() const;
  // Sample rate of the audio it encodes (sample_rate, or 48000 for Opus).
  int encoded_sample_rate() const;
  // The value of its icy-br header: bitrate_kbps, or the PCM rate in kbit/s for FLAC.
  int announced_bitrate_kbps() const;
  // With shared_timeline: where each connection that streamed the tone joined the
  // broadcast, in the order they began streaming; empty without it. Any thread.
  std::vector<TimelineStart> timeline_starts() const;
  // Connection `connection` (1 for the first accepted): every title block it sent so far,
  // in order; and the audio bytes it sent, metadata removed, as far as
  // record_audio_bytes keeps them. Both are recorded as they go to the socket: they hold
  // at least what a client has read (and a piece the client left during). Both empty for a
  // connection that does not exist (yet). Any thread.
  std::vector<TitleMark> TitleMarks(int connection) const;
  std::vector<uint8_t> SentAudio(int connection) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Encodes `seconds` of a sine tone with FFmpeg's encoders into the codec's stream format
// (MP3 frames, ADTS, Ogg, FLAC), flushed and complete. Results are cached per process.
// Throws std::runtime_error when the encoder is missing (naming it) or refuses the settings.
// Any thread.
std::vector<uint8_t> EncodeTone(Codec codec, double tone_hz, double seconds, int sample_rate, int channels,
                                int bitrate_kbps);

// The strongest frequency in interleaved float PCM (mono mix), in Hz, refined between
// bins; 0 when the input is silent or shorter than 4096 frames.
double DominantFrequency(const float* interleaved, size_t frames, int channels, int sample_rate);

}  // namespace sonavire::test
