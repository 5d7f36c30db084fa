#pragma once
// MPEG-TS segments of AAC, as HLS serves them: one muxer (FFmpeg's mpegts) for a run of
// segments between discontinuities, so timestamps and continuity counters carry on from
// segment to segment; every segment begins with the PAT and PMT. Titles travel as timed
// ID3 in a metadata stream (stream_type 0x15, PES with a PTS) beside the audio.
//
// One thread at a time; move-only.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "timed_tag.h"
#include "tone_loop.h"

namespace sonavire::test {

class TsSegmenter {
 public:
  // Opens the muxer for AAC at `sample_rate` with `audio_specific_config`. The PTS of the
  // run's first sample is `timestamp_base_90khz`. Throws std::runtime_error when FFmpeg
  // refuses.
  TsSegmenter(int sample_rate, int channels, std::span<const uint8_t> audio_specific_config,
              int64_t timestamp_base_90khz);
  ~TsSegmenter();
  TsSegmenter(TsSegmenter&&) noexcept;
  TsSegmenter& operator=(TsSegmenter&&) noexcept;

  // The run's next segment: its audio, whose first sample is `first_sample` samples into the
  // run, and its tags (in order of offset, each within the segment). Whole 188-byte
  // packets. Throws std::runtime_error when FFmpeg refuses.
  std::string Mux(const LoopSegment& audio, int64_t first_sample, const std::vector<TimedTag>& tags);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace sonavire::test
