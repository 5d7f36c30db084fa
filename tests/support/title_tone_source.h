#pragma once
// The tone that follows the titles (StationConfig::title_tones): each title has its own
// frequency, and the change of title and the change of tone stand at the same place of
// the stream.
//
// Where: title turn t (0, 1, 2, ...; the title is titles[t % title count]) is due at
// stream time t * period. The source changes the tone at the first codec frame, at or after
// the time due, whose start the stream's byte rate puts just after a metadata block (the
// block then falls inside the frame before it); that block is the first to name the new
// title. The frame's audio is fed the new frequency from its first sample, counting the
// encoder's priming, so the decoded stream changes tone at that frame's first sample.
// The bytes of the frames still inside the encoder are predicted from the recent byte
// rate; for MP3 (constant frame sizes) the prediction is exact to a byte or two, for AAC
// (sizes vary a little) a miss puts the block one frame away from the change (23 ms), and
// for Ogg, whose bytes leave in pages of about 100 ms, the block can be up to a page away.
// Without metadata the change is at the first frame at or after the time due.
//
// One connection's thread; move-only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "audio_source.h"
#include "tone_encoder.h"

namespace sonavire::test {

class TitleToneSource : public AudioSource {
 public:
  // `tones`: the frequency under title i is tones[i % tones.size()] (not empty).
  // `title_count` >= 1, `period_seconds` > 0, else std::invalid_argument. Throws what
  // ToneEncoder throws.
  TitleToneSource(const ToneParameters& tone, std::vector<double> tones, size_t title_count,
                  double period_seconds);

  void set_metaint(int64_t metaint) override { metaint_ = metaint; }
  double produce(std::vector<uint8_t>& out) override;
  std::optional<size_t> title_at(int64_t audio_offset) const override;

  // The frequency under title `index`.
  double tone_of(size_t title_index) const { return tones_[title_index % tones_.size()]; }

 private:
  struct Change {
    int64_t audio_offset = 0;  // the block that names the new title stands here
    size_t title_index = 0;
  };
  // Plans the next turn's change when it can start in the frame about to be fed.
  void plan_change();
  // Where the stream reaches decoded sample `position`, in bytes, by the recent rate.
  double predicted_offset(int64_t position) const;
  // Takes note of what produce() appended: bytes, and for Ogg the pages' positions.
  void account(const std::vector<uint8_t>& out, size_t from);

  ToneEncoder encoder_;
  std::vector<double> tones_;
  size_t title_count_;
  double period_seconds_;
  bool ogg_;
  int64_t metaint_ = 0;

  std::vector<Change> changes_ = {};
  size_t turn_ = 0;          // of the last change planned (0: none yet)
  int64_t bytes_out_ = 0;    // produced so far
  int64_t decoded_out_ = 0;  // decoded samples those bytes hold
  // An earlier (bytes_out_, decoded_out_), about a second back, for the byte rate.
  int64_t rate_bytes_ = 0;
  int64_t rate_decoded_ = 0;
  double nominal_bytes_per_sample_;
  std::vector<uint8_t> partial_page_ = {};  // Ogg: the start of a page not yet complete
};

}  // namespace sonavire::test
