#pragma once
// Where the dominant tone of a signal changes between two known frequencies: the power at
// each of them (Goertzel, Hann window) over short hops, with hysteresis, so the crossfade
// that a codec frame makes of a change gives one change and not a flutter. Pure; any
// thread.

#include <cstddef>
#include <span>
#include <vector>

namespace sonavire::test {

struct ToneChangeOptions {
  double hop_seconds = 0.010;     // one measurement every this much
  double window_seconds = 0.020;  // over this much signal, centred on the hop
  // A tone takes over once it is this much stronger than the other ...
  double hysteresis_db = 6.0;
  // ... for this long without a break.
  double dwell_seconds = 0.050;
  double silence_rms = 0.01;  // quieter windows (about -40 dBFS) change nothing
};

struct ToneChange {
  // Where the change is, in frames from the signal's start (fractional): where the two
  // tones were equally strong, between the last measurement of the old tone and the first
  // of the new.
  double at_frame = 0.0;
  double to_hz = 0.0;  // hz_a or hz_b
};

// Every change between hz_a and hz_b in `mono`, in order. The first tone heard is not a
// change. Silence keeps the tone heard before it; a change across silence is placed at
// the first measurement loud enough after it (within a window of the new tone's onset).
std::vector<ToneChange> FindToneChanges(std::span<const float> mono, int sample_rate, double hz_a,
                                        double hz_b, const ToneChangeOptions& options = {});

// The mean of the channels of interleaved PCM.
std::vector<float> MixToMono(std::span<const float> interleaved, int channels);

}  // namespace sonavire::test
