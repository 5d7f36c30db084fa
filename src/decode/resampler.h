#pragma once
// Turns decoded frames of any sample format, rate and channel layout into interleaved
// stereo float at the output rate (libswresample). It sets itself up from the first
// frame and again whenever a frame differs from the one before (HE-AAC, for one, can
// double its rate after the first frames), so callers need not know the stream's format.
//
// Threads: one thread at a time. Throws EngineError (1 out of memory, 6 when libswresample
// refuses the input format).

#include <span>
#include <vector>

#include "lib/ffmpeg/ffmpeg_handles.h"

namespace sonavire::engine {

class Resampler {
 public:
  explicit Resampler(int output_rate);

  // The frame's audio, converted; valid until the next call.
  std::span<const float> Convert(const AVFrame& frame);
  // What the filter still holds at the end of the stream; valid until the next call.
  std::span<const float> Drain();
  // Of what the last Convert returned, the frames at its start that came of earlier
  // input (the filter's delay, or the tail flushed at a change of format): the frame's
  // own audio begins after them.
  size_t lead_frames() const { return lead_frames_; }

 private:
  // What the converter is set up for. Owns its layout (a custom order holds a map).
  struct Input {
    Input() = default;
    ~Input() { av_channel_layout_uninit(&layout); }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    // Throws EngineError(1).
    void Assign(const Input& other);
    bool operator==(const Input& other) const;

    int format = -1;
    int rate = 0;
    AVChannelLayout layout{};
  };

  void SetUp(const Input& input);
  // Converts `in_frames` frames of `in` (null: flush), appending to out_.
  void Run(const uint8_t* const* in, int in_frames);

  const int output_rate_;
  ResamplerPtr context_;
  Input input_;
  std::vector<float> out_;
  size_t lead_frames_ = 0;
};

}  // namespace sonavire::engine
