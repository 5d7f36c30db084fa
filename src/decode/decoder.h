#pragma once
// Demuxes and decodes one stream read from the compressed-audio ring (FFmpeg), and hands
// it out as interleaved stereo float at the output rate. The Content-Type picks the
// demuxer (audio/mpeg: MP3, audio/aac and audio/aacp: ADTS, application/ogg and
// audio/ogg: Ogg, audio/flac: FLAC; for HLS segments also video/mp2t: MPEG-TS and
// audio/mp4: fragmented MP4); when there is none, or the stream is not what it claims,
// the format is probed from the first bytes.
//
// Threads: the decoder thread only, from construction to destruction. Every read blocks
// on the ring; aborting the ring makes any call return (Open throws, Next ends).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decode/resampler.h"
#include "decode/ring_input.h"
#include "lib/ffmpeg/ffmpeg_handles.h"
#include "tape/byte_ring.h"

namespace sonavire::engine {

class Decoder {
 public:
  // segments: the ring carries HLS segments, so MPEG-TS and MP4 are allowed too (only
  // MP3, ADTS, LOAS, Ogg, FLAC and WAV otherwise).
  Decoder(ByteRing& ring, std::string_view content_type, int output_rate, bool segments = false);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Finds the format, the audio stream and its decoder, and decodes the first audio.
  // Throws EngineError: 6 when there is no decodable audio in the first bytes (an HTML
  // page, noise, an unknown format), 31 when the ring ended before a single byte came,
  // 1 out of memory. Its what() is one sentence for the listener: for 6 it names a
  // Content-Type that is not audio ("The server sent text/html, which is not audio.")
  // or says the stream could not be decoded as audio, with the format when known.
  void Open();
  // The next piece of audio, whole frames; empty once the stream has ended (the ring
  // finished or was aborted). Valid until the next call. Corrupt packets are skipped.
  // Throws EngineError(1) when out of memory.
  std::span<const float> Next();

  // Where the audio Next last returned came from: the ring position of the packet it
  // was decoded from and the packet's size (0: not known), and how many of its first
  // frames are earlier audio the resampler held back (the packet's own begin after
  // them). nullopt when not known, and for the audio the resampler gives at the end.
  struct Origin {
    uint64_t position = 0;
    uint64_t bytes = 0;
    size_t lead_frames = 0;
  };
  const std::optional<Origin>& origin() const { return origin_; }

  // The demuxer and codec in use, as "ogg/vorbis" (empty before Open succeeds).
  std::string format_name() const;

 private:
  void Attempt(const AVInputFormat* format);
  void FindAudioStream();
  void OpenCodec(const AVCodec* codec);
  void Close() noexcept;
  // Decodes until some audio comes out or the stream ends; counts rejected packets.
  std::span<const float> DecodeSome();

  RingInput input_;
  const std::string content_type_;
  const bool segments_;
  Resampler resampler_;
  // Declared in this order so the demuxer goes before the I/O it reads from.
  IoContextPtr io_;
  InputFormatPtr format_;
  CodecContextPtr codec_;
  PacketPtr packet_;
  FramePtr frame_;
  int stream_index_ = -1;
  bool draining_ = false;
  bool ended_ = false;
  int rejected_packets_ = 0;
  int read_errors_ = 0;
  std::string tried_format_;        // the last demuxer that opened during Open, for its failure
  std::vector<float> first_audio_;  // decoded by Open, handed out by the first Next
  std::optional<Origin> first_origin_;
  bool first_pending_ = false;
  // Ring positions: the ring's read position when the decoder began is the demuxer's
  // byte 0 (a second attempt at opening replays from there).
  const uint64_t base_position_;
  int64_t last_packet_pos_ = -1;  // of the latest packet sent to the codec, in the demuxer's bytes
  int last_packet_size_ = 0;
  std::optional<Origin> origin_;
};

// The demuxer a Content-Type names (parameters and case ignored), or nullptr.
const AVInputFormat* FormatForContentType(std::string_view content_type);

}  // namespace sonavire::engine
