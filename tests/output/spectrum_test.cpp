// The spectrum of a known signal: where the peak lands and how tall it is.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "output/spectrum.h"

namespace sonavire::engine {
namespace {

std::array<float, kSpectrumFrames> Sine(double bin, double amplitude, double phase = 0.3) {
  std::array<float, kSpectrumFrames> samples{};
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<float>(
        amplitude *
        std::sin(2.0 * std::numbers::pi * bin * static_cast<double>(i) / kSpectrumFrames + phase));
  }
  return samples;
}

size_t PeakBin(const std::array<float, kSpectrumBands>& bands) {
  return static_cast<size_t>(std::max_element(bands.begin(), bands.end()) - bands.begin());
}

TEST(Spectrum, SineCentredOnABinReadsItsAmplitudeThereAndLittleElsewhere) {
  Spectrum spectrum;
  struct Case {
    size_t bin;
    double amplitude;
  };
  for (const Case c : {Case{10, 1.0}, Case{100, 1.0}, Case{300, 0.25}, Case{511, 0.5}, Case{3, 1.0}}) {
    SCOPED_TRACE(testing::Message() << "bin " << c.bin << ", amplitude " << c.amplitude);
    std::array<float, kSpectrumBands> bands{};
    spectrum.Compute(Sine(static_cast<double>(c.bin), c.amplitude), bands);
    EXPECT_EQ(PeakBin(bands), c.bin);
    EXPECT_NEAR(bands[c.bin], c.amplitude, 0.02 * c.amplitude);
    // A Hann window spreads a centred sine over the bin and its two neighbours only.
    for (size_t k = 0; k < kSpectrumBands; ++k) {
      const size_t distance = k > c.bin ? k - c.bin : c.bin - k;
      if (distance >= 2) {
        EXPECT_LT(bands[k], 0.01 * c.amplitude) << "bin " << k;
      }
    }
  }
}

TEST(Spectrum, SineBetweenBinsPeaksOnANeighbour) {
  Spectrum spectrum;
  std::array<float, kSpectrumBands> bands{};
  spectrum.Compute(Sine(40.5, 1.0), bands);
  const size_t peak = PeakBin(bands);
  EXPECT_TRUE(peak == 40 || peak == 41) << peak;
  // Half a bin off, a Hann window loses about 1.4 dB.
  EXPECT_NEAR(bands[peak], 0.85, 0.05);
}

TEST(Spectrum, SilenceIsAllZeroAndRepeatedCallsAgree) {
  Spectrum spectrum;
  std::array<float, kSpectrumBands> bands;
  bands.fill(123.0f);
  spectrum.Compute(std::array<float, kSpectrumFrames>{}, bands);
  EXPECT_TRUE(std::all_of(bands.begin(), bands.end(), [](float v) { return v == 0.0f; }));

  // The work buffers carry nothing from one call into the next.
  std::array<float, kSpectrumBands> first{};
  std::array<float, kSpectrumBands> again{};
  spectrum.Compute(Sine(25, 0.7), first);
  spectrum.Compute(Sine(200, 0.1), bands);
  spectrum.Compute(Sine(25, 0.7), again);
  EXPECT_EQ(first, again);
}

}  // namespace
}  // namespace sonavire::engine
