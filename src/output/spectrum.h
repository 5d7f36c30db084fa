#pragma once
// The spectrum of the audio just played: a Hann-windowed 1024-point real FFT (FFmpeg's
// av_tx), as 512 magnitudes for the bins from 0 Hz up to just below half the sample
// rate. Scaled so that a full-scale sine centred on a bin reads about 1.0 there.
//
// Threads: one thread at a time per object (it keeps its work buffers). The constructor
// throws EngineError (1 out of memory, 37 when FFmpeg has no such transform); Compute
// does not throw.

#include <cstddef>
#include <span>

#include "lib/ffmpeg/ffmpeg_handles.h"
#include "output/spectrum_bands.h"

namespace sonavire::engine {

class Spectrum {
 public:
  Spectrum();

  // mono: the last 1024 frames played, oldest first (a mono mix). bands: the magnitudes.
  void Compute(std::span<const float, kSpectrumFrames> mono, std::span<float, kSpectrumBands> bands);

 private:
  TransformPtr transform_;
  av_tx_fn run_ = nullptr;
  AvMemoryPtr<float> window_;           // Hann window times the magnitude scale
  AvMemoryPtr<float> input_;            // kSpectrumFrames
  AvMemoryPtr<AVComplexFloat> output_;  // kSpectrumBands + 1
};

}  // namespace sonavire::engine
