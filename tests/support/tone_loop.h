#pragma once
// The known tone as a seamless loop of equal segments of encoded packets, for the HLS
// station: encoded once, lazily, segment by segment, and then served in turn for ever.
//
// The loop is seamless because the signal is periodic over the loop (the frequency is
// nudged by at most half a cycle per loop, so that a whole number of cycles fits) and the
// encoder starts a few frames before the loop's first sample, fed the loop's own tail: the
// packet that follows the loop's last packet is then exactly what the encoder would have
// made at that point of a stream that never ended. MP3 is encoded without the bit
// reservoir, so every frame stands alone and the first frame of a segment decodes without
// the one before it.
//
// Threads: any thread may call any member; one mutex guards the encoder and the segments.
// Encoding happens inside segment(), under that lock.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "ffmpeg_handles.h"
#include "test_station.h"

namespace sonavire::test {

struct ToneLoopParameters {
  Codec codec = Codec::AacAdts;  // AacAdts (raw AAC-LC packets) or Mp3
  double tone_hz = 440.0;
  bool rising = false;  // the pitch rises kRisingToneHzPerSecond, over the loop
  int sample_rate = 44100;
  int channels = 2;
  int bitrate_kbps = 128;
  double segment_seconds = 2.0;  // rounded to whole codec frames
  int loop_segments = 8;         // >= 1
};

// One loop segment: segment_frames() codec packets of frame_samples() each, in order (AAC
// raw data blocks without ADTS headers, or MP3 frames with their headers).
struct LoopSegment {
  std::vector<std::vector<uint8_t>> packets = {};
  size_t bytes = 0;  // their sizes added up
};

class ToneLoop {
 public:
  // Opens the encoder. Throws std::runtime_error when it is missing or refuses the
  // settings (naming it), and std::invalid_argument for a codec other than AacAdts or Mp3,
  // or settings out of range.
  explicit ToneLoop(const ToneLoopParameters& parameters);
  ~ToneLoop();
  ToneLoop(const ToneLoop&) = delete;
  ToneLoop& operator=(const ToneLoop&) = delete;

  // Segment `index` of the stream (any index >= 0; the loop repeats). Encodes the loop up
  // to it when that has not happened yet. The reference stays valid for the loop's life.
  // Throws std::runtime_error when the encoder fails.
  const LoopSegment& segment(int64_t index);

  const ToneLoopParameters& parameters() const { return parameters_; }
  int sample_rate() const { return sample_rate_; }
  int frame_samples() const { return frame_samples_; }
  int segment_frames() const { return segment_frames_; }
  int64_t segment_samples() const { return int64_t{segment_frames_} * frame_samples_; }
  // Exactly, as EXTINF gives it.
  double segment_seconds() const;
  double loop_seconds() const { return segment_seconds() * parameters_.loop_segments; }
  // The AAC AudioSpecificConfig (FFmpeg's: the 2 bytes of AAC-LC and an extension saying
  // there is no SBR); empty for MP3.
  const std::vector<uint8_t>& extradata() const { return extradata_; }
  // The frequency the decoded stream carries at `seconds` of stream time (from the first
  // sample of segment 0). Pure.
  double tone_hz_at(double seconds) const;

 private:
  struct Encoder;
  // Encodes until segment `loop_index` of the loop is complete. Locked.
  void encode_through(int loop_index);
  // The generated signal's value at loop sample `sample` (any integer; periodic).
  double signal(int64_t sample) const;

  const ToneLoopParameters parameters_;
  int sample_rate_ = 0;
  int frame_samples_ = 0;
  int segment_frames_ = 0;
  int64_t loop_samples_ = 0;
  // The generated tone: cycles(m) = base_hz_ * m / rate + rise / 2 * (m / rate)^2, with a
  // whole number of cycles over the loop.
  double base_hz_ = 0.0;
  int64_t steady_cycles_ = 0;  // without rise: cycles over the loop, exactly
  int64_t packet_offset_ = 0;  // encoder pts of the loop's first packet, in [0, frame)
  std::vector<uint8_t> extradata_ = {};

  std::mutex mutex_;
  std::unique_ptr<Encoder> encoder_;  // until the loop is complete
  std::deque<LoopSegment> segments_;  // complete ones, in loop order; never move
  LoopSegment pending_;               // the one being filled
};

}  // namespace sonavire::test
