// The volume and mute, measured on what the device got (SDL's disk driver): the level's
// cube is the gain, mute is silence and unmuting brings the level back, a change ramps
// instead of jumping, and the snapshot says where the control stands.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "player_fixture.h"
#include "test_station.h"

namespace sonavire {
namespace {

using namespace std::chrono_literals;
using engine::PlayerState;

class Volume : public test::PlayerFixture {
 protected:
  // Waits until `seconds` more of audio have been played, then returns everything the
  // device got so far.
  std::vector<float> PlayFor(double seconds) {
    const uint64_t until = player_->Snapshot().frames_played + static_cast<uint64_t>(seconds * 44100);
    EXPECT_TRUE(owner_.RunUntil([&] { return player_->Snapshot().frames_played >= until; }, 20s));
    return test::ReadFloats(sound_.file);
  }
};

// Root mean square of the last `seconds` of samples (stereo at 44.1 kHz).
double TailRms(const std::vector<float>& samples, double seconds) {
  const size_t count = std::min(samples.size(), static_cast<size_t>(seconds * 44100 * 2));
  double sum = 0;
  for (size_t i = samples.size() - count; i < samples.size(); ++i) sum += double{samples[i]} * samples[i];
  return count == 0 ? 0 : std::sqrt(sum / static_cast<double>(count));
}

TEST_F(Volume, TheLevelCubedIsTheGainAndMuteIsSilence) {
  test::StationConfig config;
  config.tone_hz = 440;
  test::TestStation station(config);
  player_->Open(station.url());
  ASSERT_TRUE(owner_.RunUntil([&] { return log_.Has(PlayerState::Playing); }));
  const double full = TailRms(PlayFor(1.0), 0.5);
  ASSERT_GT(full, 0.1);  // the tone at about -6 dBFS
  EXPECT_DOUBLE_EQ(player_->Snapshot().volume, 1.0);

  engine_->SetVolume(0.3);
  const std::vector<float> lowered = PlayFor(1.0);
  EXPECT_NEAR(TailRms(lowered, 0.5) / full, 0.027, 0.027 * 0.05);
  EXPECT_DOUBLE_EQ(player_->Snapshot().volume, 0.3);

  // The change ramps: no step between neighbouring samples larger than the tone's own.
  double largest_step = 0;
  const size_t before = static_cast<size_t>(0.9 * 44100 * 2);
  for (size_t i = lowered.size() - 2 * before; i + 2 < lowered.size(); ++i)
    largest_step = std::max(largest_step, std::abs(double{lowered[i + 2]} - lowered[i]));
  const double tone_step = 2 * M_PI * 440 / 44100 * full * std::sqrt(2.0);  // the sine's steepest
  EXPECT_LT(largest_step, tone_step * 1.1);

  engine_->SetMuted(true);
  EXPECT_LT(TailRms(PlayFor(0.5), 0.3), 1e-6);
  EXPECT_TRUE(player_->Snapshot().muted);
  EXPECT_DOUBLE_EQ(player_->Snapshot().volume, 0.3);  // kept for unmuting
  engine_->SetMuted(false);
  EXPECT_NEAR(TailRms(PlayFor(0.5), 0.3) / full, 0.027, 0.027 * 0.05);

  // Out of range and not a number.
  engine_->SetVolume(7);
  EXPECT_DOUBLE_EQ(player_->Snapshot().volume, 1.0);
  engine_->SetVolume(std::nan(""));
  EXPECT_DOUBLE_EQ(player_->Snapshot().volume, 1.0);
  engine_->SetVolume(-1);
  EXPECT_DOUBLE_EQ(player_->Snapshot().volume, 0.0);
  EXPECT_FLOAT_EQ(engine::Engine::GainOf(0.5), 0.125f);
}

}  // namespace
}  // namespace sonavire
