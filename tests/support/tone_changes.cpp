#include "tone_changes.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace sonavire::test {

namespace {

// The power at `hz` of a window of samples already multiplied by the Hann window.
double GoertzelPower(const std::vector<double>& windowed, int sample_rate, double hz) {
  const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * hz / sample_rate);
  double previous = 0.0, before_previous = 0.0;
  for (const double sample : windowed) {
    const double current = sample + coefficient * previous - before_previous;
    before_previous = previous;
    previous = current;
  }
  return previous * previous + before_previous * before_previous - coefficient * previous * before_previous;
}

struct Measurement {
  double centre = 0.0;    // frame
  double ratio_db = 0.0;  // power at b over power at a
  bool loud = false;
};

}  // namespace

std::vector<float> MixToMono(std::span<const float> interleaved, int channels) {
  if (channels < 1) return {};
  const size_t frames = interleaved.size() / static_cast<size_t>(channels);
  std::vector<float> mono(frames);
  for (size_t frame = 0; frame < frames; ++frame) {
    float sum = 0.0f;
    for (int channel = 0; channel < channels; ++channel) {
      sum += interleaved[frame * static_cast<size_t>(channels) + static_cast<size_t>(channel)];
    }
    mono[frame] = sum / static_cast<float>(channels);
  }
  return mono;
}

std::vector<ToneChange> FindToneChanges(std::span<const float> mono, int sample_rate, double hz_a,
                                        double hz_b, const ToneChangeOptions& options) {
  const auto hop = std::max<size_t>(1, static_cast<size_t>(options.hop_seconds * sample_rate));
  const auto window = std::max<size_t>(16, static_cast<size_t>(options.window_seconds * sample_rate));
  const auto dwell =
      std::max<size_t>(1, static_cast<size_t>(std::ceil(options.dwell_seconds / options.hop_seconds)));
  std::vector<ToneChange> changes;
  if (mono.size() < window || sample_rate <= 0) return changes;

  std::vector<double> hann(window);
  double hann_energy = 0.0;
  for (size_t index = 0; index < window; ++index) {
    hann[index] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(index) /
                                       static_cast<double>(window - 1));
    hann_energy += hann[index] * hann[index];
  }
  std::vector<Measurement> measurements;
  std::vector<double> windowed(window);
  for (size_t start = 0; start + window <= mono.size(); start += hop) {
    double energy = 0.0;
    for (size_t index = 0; index < window; ++index) {
      windowed[index] = mono[start + index] * hann[index];
      energy += windowed[index] * windowed[index];
    }
    const double rms = std::sqrt(energy / hann_energy);
    const double power_a = GoertzelPower(windowed, sample_rate, hz_a) + 1e-30;
    const double power_b = GoertzelPower(windowed, sample_rate, hz_b) + 1e-30;
    measurements.push_back({static_cast<double>(start) + static_cast<double>(window - 1) / 2.0,
                            10.0 * std::log10(power_b / power_a), rms >= options.silence_rms});
  }

  // state: which tone holds (false: a, true: b), once one has.
  std::optional<bool> state;
  size_t last_of_state = 0;  // the last loud measurement that agreed with the state
  size_t run = 0;            // loud measurements in a row for the other tone
  for (size_t index = 0; index < measurements.size(); ++index) {
    const Measurement& measurement = measurements[index];
    if (!measurement.loud) continue;
    const bool says_b = measurement.ratio_db > options.hysteresis_db;
    const bool says_a = measurement.ratio_db < -options.hysteresis_db;
    if (!says_a && !says_b) continue;  // in between: neither holds nor breaks a run
    if (state && *state == says_b) {
      last_of_state = index;
      run = 0;
      continue;
    }
    if (++run < dwell) continue;
    if (state) {
      // The crossing of equal strength nearest the old tone's last measurement, between
      // it and this one.
      // Across silence: the first loud measurement after it.
      double at = measurements[index].centre;
      for (size_t step = last_of_state; step < index; ++step) {
        const Measurement& left = measurements[step];
        const Measurement& right = measurements[step + 1];
        if (!right.loud) continue;
        if (!left.loud) {
          at = right.centre;
          break;
        }
        if ((left.ratio_db <= 0.0) != (right.ratio_db <= 0.0)) {
          const double share = left.ratio_db / (left.ratio_db - right.ratio_db);
          at = left.centre + share * (right.centre - left.centre);
          break;
        }
      }
      changes.push_back({at, says_b ? hz_b : hz_a});
    }
    state = says_b;
    last_of_state = index;
    run = 0;
  }
  return changes;
}

}  // namespace sonavire::test
