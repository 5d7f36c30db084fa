#pragma once
// The one PCM format the engine plays after decoding: interleaved float frames, stereo,
// at the output rate of the device (output/engine.h). Every stage from the resampler on
// uses it.

namespace sonavire::engine {

inline constexpr int kOutputChannels = 2;

}  // namespace sonavire::engine
