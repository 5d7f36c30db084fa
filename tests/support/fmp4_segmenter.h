#pragma once
// Fragmented MP4 segments of AAC, as HLS serves them: an initialisation segment (ftyp and
// an empty moov) named by EXT-X-MAP, then media segments of one fragment each (moof and
// mdat, the moof's tfdt counting samples from the run's start). One muxer (FFmpeg's mp4,
// empty_moov+default_base_moof+frag_custom) per run of segments between discontinuities.
// Titles travel as ID3 in "emsg" boxes (version 1, scheme https://aomedia.org/emsg/ID3)
// in front of each fragment.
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

inline constexpr std::string_view kEmsgId3Scheme = "https://aomedia.org/emsg/ID3";

class Fmp4Segmenter {
 public:
  // Opens the muxer and writes the initialisation segment. Throws std::runtime_error when
  // FFmpeg refuses.
  Fmp4Segmenter(int sample_rate, int channels, std::span<const uint8_t> audio_specific_config);
  ~Fmp4Segmenter();
  Fmp4Segmenter(Fmp4Segmenter&&) noexcept;
  Fmp4Segmenter& operator=(Fmp4Segmenter&&) noexcept;

  // ftyp and moov.
  const std::string& init_segment() const;

  // The run's next segment, whose first sample is `first_sample` samples into the run:
  // emsg boxes for the tags, then the fragment. Throws std::runtime_error when FFmpeg
  // refuses.
  std::string Mux(const LoopSegment& audio, int64_t first_sample, const std::vector<TimedTag>& tags);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A version 1 emsg box carrying `message` for the ID3 scheme, at `presentation_time` in
// `timescale` units. Pure; any thread.
std::string EmsgBox(uint32_t timescale, uint64_t presentation_time, uint32_t id, std::string_view message);

}  // namespace sonavire::test
