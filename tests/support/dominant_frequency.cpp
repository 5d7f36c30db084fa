// The strongest frequency in a stretch of PCM: averaged Hann-windowed power spectra, peak
// bin refined by a parabola through the log magnitudes around it.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "ffmpeg_handles.h"
#include "test_station.h"

extern "C" {
#include <libavutil/tx.h>
}

namespace sonavire::test {

namespace {

// Fewer frames than this give no answer. At 48000 Hz a block of 4096 has bins about 11.7 Hz apart,
// and the largest, 16384, about 2.9 Hz.
constexpr size_t kMinimumFrames = 4096;
constexpr size_t kLargestBlock = 16384;
constexpr double kSilenceRms = 1e-5;  // -100 dBFS

// Averages the channels of each frame: 0.5 and 0.1 give 0.3.
std::vector<double> MonoMix(const float* interleaved, size_t frames, int channels) {
  std::vector<double> mono(frames);
  for (size_t frame = 0; frame < frames; ++frame) {
    double sum = 0.0;
    for (int channel = 0; channel < channels; ++channel) {
      sum += interleaved[frame * static_cast<size_t>(channels) + static_cast<size_t>(channel)];
    }
    mono[frame] = sum / channels;
  }
  return mono;
}

// Needs at least one sample; the caller has already refused short input.
double Rms(const std::vector<double>& samples) {
  double sum = 0.0;
  for (double sample : samples) sum += sample * sample;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

// Sum of the power spectra of half-overlapping Hann-windowed blocks.
std::vector<double> AveragePowerSpectrum(const std::vector<double>& mono, size_t block) {
  AVTXContext* raw_transform = nullptr;
  av_tx_fn transform_function = nullptr;
  const double scale = 1.0;
  if (av_tx_init(&raw_transform, &transform_function, AV_TX_DOUBLE_RDFT, 0, static_cast<int>(block), &scale,
                 AV_TX_UNALIGNED) < 0) {
    // The caller takes an empty spectrum as no result and returns 0.
    return {};
  }
  TransformPtr transform(raw_transform);

  std::vector<double> window(block);
  for (size_t index = 0; index < block; ++index) {
    // Divides by block, not block - 1: the periodic window, 0 at the start and 1 at block / 2.
    window[index] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(index) /
                                         static_cast<double>(block));
  }
  std::vector<double> input(block);
  // A real transform of 4096 samples has 2049 distinct bins, DC and Nyquist included.
  std::vector<AVComplexDouble> output(block / 2 + 1);
  std::vector<double> power(block / 2 + 1, 0.0);
  // Only whole blocks count: with 10000 frames and a block of 8192, one block fits and the last
  // 1808 frames are not used.
  for (size_t start = 0; start + block <= mono.size(); start += block / 2) {
    for (size_t index = 0; index < block; ++index) input[index] = mono[start + index] * window[index];
    transform_function(transform.get(), output.data(), input.data(), sizeof(double));
    for (size_t bin = 0; bin < power.size(); ++bin) {
      // The sum is not divided by the number of blocks, since a common factor moves neither the
      // peak nor the parabola's top.
      power[bin] += output[bin].re * output[bin].re + output[bin].im * output[bin].im;
    }
  }
  return power;
}

}  // namespace

double DominantFrequency(const float* interleaved, size_t frames, int channels, int sample_rate) {
  if (interleaved == nullptr || frames < kMinimumFrames || channels <= 0 || sample_rate <= 0) {
    return 0.0;
  }
  const std::vector<double> mono = MonoMix(interleaved, frames, channels);
  if (Rms(mono) < kSilenceRms) return 0.0;

  // Doubles while the block fits: 10000 frames give 8192, and 40000 stop at 16384.
  size_t block = kMinimumFrames;
  while (block * 2 <= std::min(frames, kLargestBlock)) block *= 2;
  const std::vector<double> power = AveragePowerSpectrum(mono, block);
  if (power.size() < 4) return 0.0;

  // Skip DC and the Nyquist bin, so a peak always has two neighbours.
  const auto peak = std::max_element(power.begin() + 1, power.end() - 1);
  const auto bin = static_cast<size_t>(peak - power.begin());
  if (*peak <= 0.0) return 0.0;
  // Parabola through log magnitudes: near exact for a Hann-windowed sine.
  const double left = std::log(std::max(power[bin - 1], 1e-300));
  const double centre = std::log(*peak);
  const double right = std::log(std::max(power[bin + 1], 1e-300));
  const double curvature = left - 2.0 * centre + right;
  // The offset leans towards the stronger neighbour: logs of -1, 0 and -3 give a curvature of -4
  // and an offset of -0.25 bins. A flat top keeps the bin itself.
  const double offset = curvature < 0.0 ? 0.5 * (left - right) / curvature : 0.0;
  // Bin 100 with offset 0.25, at 48000 Hz and a block of 8192, is about 587.4 Hz.
  return (static_cast<double>(bin) + offset) * sample_rate / static_cast<double>(block);
}

}  // namespace sonavire::test
