// Finding where the dominant tone changes, on signals made here with known changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "tone_changes.h"

namespace sonavire::test {
namespace {

constexpr int kRate = 44100;

// Pieces of signal: `seconds` of `hz` (0: silence), each blending into the next over
// `fade_frames` (a linear crossfade centred on the boundary), phase continuous.
struct Piece {
  double hz;
  double seconds;
};

std::vector<float> Make(const std::vector<Piece>& pieces, int fade_frames = 0, double amplitude = 0.5) {
  std::vector<float> signal;
  std::vector<double> boundaries;
  double total = 0;
  for (const Piece& piece : pieces) {
    total += piece.seconds;
    boundaries.push_back(total * kRate);
  }
  const auto frames = static_cast<size_t>(total * kRate);
  std::vector<double> phases(pieces.size(), 0.0);
  for (size_t frame = 0; frame < frames; ++frame) {
    double value = 0;
    for (size_t index = 0; index < pieces.size(); ++index) {
      const double start = index == 0 ? -1e9 : boundaries[index - 1];
      const double end = index + 1 == pieces.size() ? 1e18 : boundaries[index];
      // Weight of this piece at this frame: 1 inside it, ramps over the fade at its ends.
      auto ramp = [&](double from) {
        if (fade_frames == 0) return static_cast<double>(frame) >= from ? 1.0 : 0.0;
        return std::clamp((static_cast<double>(frame) - from) / fade_frames + 0.5, 0.0, 1.0);
      };
      const double weight = ramp(start) * (1.0 - ramp(end));
      phases[index] += 2 * std::numbers::pi * pieces[index].hz / kRate;
      value += weight * amplitude * std::sin(phases[index]);
    }
    signal.push_back(static_cast<float>(value));
  }
  return signal;
}

struct Expected {
  double seconds;
  double to_hz;
};

struct ChangeCase {
  const char* label;
  std::vector<Piece> pieces;
  int fade_frames;
  std::vector<Expected> changes;
  double tolerance_seconds = 0.002;
};

void PrintTo(const ChangeCase& change, std::ostream* out) { *out << change.label; }

class ToneChanges : public testing::TestWithParam<ChangeCase> {};

TEST_P(ToneChanges, AreFoundWhereTheTonesAreEquallyStrong) {
  const ChangeCase& test_case = GetParam();
  const std::vector<float> signal = Make(test_case.pieces, test_case.fade_frames);
  const std::vector<ToneChange> found = FindToneChanges(signal, kRate, 440, 880);
  ASSERT_EQ(found.size(), test_case.changes.size());
  for (size_t index = 0; index < found.size(); ++index) {
    EXPECT_EQ(found[index].to_hz, test_case.changes[index].to_hz) << index;
    EXPECT_NEAR(found[index].at_frame / kRate, test_case.changes[index].seconds, test_case.tolerance_seconds)
        << index;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ToneChanges,
    testing::Values(ChangeCase{"Abrupt", {{440, 0.5}, {880, 0.5}, {440, 0.5}}, 0, {{0.5, 880}, {1.0, 440}}},
                    // A codec frame's crossfade: one change, in its middle.
                    ChangeCase{"Crossfade", {{880, 0.4}, {440, 0.6}}, 1152, {{0.4, 440}}},
                    ChangeCase{"FirstToneIsNoChange", {{880, 1.0}}, 0, {}},
                    // A flutter shorter than the dwell changes nothing.
                    ChangeCase{"ShortFlutter", {{440, 0.5}, {880, 0.03}, {440, 0.5}}, 0, {}},
                    // Silence keeps the tone before it: the same tone after it is no change, the other is.
                    ChangeCase{"SilenceBetween",
                               {{440, 0.3}, {0, 0.3}, {440, 0.3}, {0, 0.2}, {880, 0.3}},
                               0,
                               {{1.1, 880}},
                               0.020},
                    // Another frequency holds neither.
                    ChangeCase{"ThirdTone", {{440, 0.4}, {660, 0.4}, {440, 0.4}}, 0, {}}),
    [](const testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.label); });

TEST(ToneChanges, QuietOrShortSignalsGiveNone) {
  EXPECT_TRUE(FindToneChanges(std::vector<float>(100, 0.1f), kRate, 440, 880).empty());
  const std::vector<float> whisper = Make({{440, 0.3}, {880, 0.3}}, 0, 0.001);
  EXPECT_TRUE(FindToneChanges(whisper, kRate, 440, 880).empty());
}

TEST(ToneChanges, MixToMonoAveragesTheChannels) {
  EXPECT_EQ(MixToMono(std::vector<float>{1.0f, 0.0f, 0.5f, 0.5f, -1.0f, 1.0f}, 2),
            (std::vector<float>{0.5f, 0.5f, 0.0f}));
}

}  // namespace
}  // namespace sonavire::test
