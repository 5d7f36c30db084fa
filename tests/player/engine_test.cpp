// The engine's sound device through SDL's disk driver: open only while a station sounds,
// so an idle engine has no device thread and shows no load, and open again for the next
// station; a station is heard from the start of the device, not after silence queued.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "base/cpu_meter.h"
#include "output/engine.h"
#include "owner_queue.h"
#include "player/player.h"
#include "sound_test_support.h"
#include "test_station.h"

namespace sonavire {
namespace {

using namespace std::chrono_literals;
using engine::PlayerState;

// SDL names each device's thread "SDLAudioP<n>" (playback).
bool DeviceThreadRuns() { return test::ThreadNames().find("SDLAudio") != std::string::npos; }

class EngineDevice : public testing::Test {
 protected:
  // Until the player has heard `seconds` more of the open shown.
  bool HearFor(double seconds) {
    const double until = player_.Snapshot().seconds_heard + seconds;
    return owner_.RunUntil([&] { return player_.Snapshot().seconds_heard >= until; }, 20s);
  }

  test::DiskSound sound_;
  engine::Engine engine_;
  test::OwnerQueue owner_;
  test::EventLog log_;
  engine::Player player_{engine_, owner_.Poster(), log_.Handler()};
};

TEST_F(EngineDevice, ClosedWhileIdleOpenWhileAStationPlaysAndOpenAgainForTheNext) {
  engine_.Start();
  test::TestStation station;
  // Idle: no device, no device thread, and nothing of the engine's running.
  EXPECT_FALSE(engine_.output_open());
  EXPECT_FALSE(DeviceThreadRuns()) << test::ThreadNames();
  const int idle_threads = test::ThreadCount();

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    player_.Open(station.url());
    ASSERT_TRUE(HearFor(0.5));
    EXPECT_TRUE(engine_.output_open());
    EXPECT_TRUE(DeviceThreadRuns()) << test::ThreadNames();
    EXPECT_GT(engine::CpuMeter::Percent(), 0.0f);

    player_.Close();
    ASSERT_TRUE(test::Eventually([&] { return !engine_.output_open() && !DeviceThreadRuns(); }, 5s))
        << test::ThreadNames();
    // Once the stream's threads are gone too, the engine's load over the next second is
    // the idle one: none.
    ASSERT_TRUE(test::Eventually([&] { return test::ThreadCount() == idle_threads; }, 5s))
        << test::ThreadNames();
    engine::CpuMeter::Percent();          // the last reading, over a second ago, is the reference now
    std::this_thread::sleep_for(1100ms);  // a load is measured over time going by
    EXPECT_LT(engine::CpuMeter::Percent(), 0.05f);
  }
}

TEST_F(EngineDevice, AStationThatEndsClosesTheDevice) {
  engine_.Start();
  test::StationConfig config;
  config.drop_after_seconds = 1.0;
  test::TestStation station(config);
  player_.Open(station.url(), {.reconnect = false});
  ASSERT_TRUE(owner_.RunUntil([&] { return log_.Has(PlayerState::Ended); }, 20s));
  EXPECT_TRUE(test::Eventually([&] { return !engine_.output_open() && !DeviceThreadRuns(); }, 5s))
      << test::ThreadNames();
  EXPECT_EQ(player_.Snapshot().state, PlayerState::Ended);
}

TEST_F(EngineDevice, NothingOpensBeforeStart) {
  test::TestStation station;
  player_.Open(station.url());
  ASSERT_TRUE(owner_.RunUntil([&] { return log_.Has(PlayerState::Playing); }, 20s));
  std::this_thread::sleep_for(300ms);  // the device stays shut: only time going by can show it
  EXPECT_FALSE(engine_.output_open());
  EXPECT_EQ(player_.Snapshot().frames_played, 0u);
  engine_.Start();  // what was decoded meanwhile plays now
  EXPECT_TRUE(HearFor(0.5));
  EXPECT_TRUE(engine_.output_open());
}

// What the device got first is the station's audio: the device opened with the start
// queued, so no buffer of silence went ahead of it (the file begins with the stream's
// own first frames, which for MP3 joined mid-way are some 26 ms of near silence).
// The start's profile has every step, in order.
TEST_F(EngineDevice, TheDeviceOpensWithTheStartQueuedAndTheProfileSaysWhen) {
  engine_.Start();
  test::StationConfig config;
  config.tone_hz = 440;
  test::TestStation station(config);
  player_.Open(station.url());
  ASSERT_TRUE(HearFor(1.0));
  const engine::StartProfile start = player_.Snapshot().start;
  ASSERT_TRUE(start.opened && start.connected && start.decoded && start.queued && start.device_opened &&
              start.first_mix);
  EXPECT_LE(*start.opened, *start.connected);
  EXPECT_LE(*start.connected, *start.decoded);
  EXPECT_LE(*start.decoded, *start.queued);
  EXPECT_LE(*start.queued, *start.device_opened);  // opened for this station
  EXPECT_LE(*start.device_opened, *start.first_mix);

  const std::vector<float> written = test::ReadFloats(sound_.file);
  size_t first_sound = 0;
  while (first_sound < written.size() && std::abs(written[first_sound]) < 0.01f) ++first_sound;
  ASSERT_LT(first_sound, written.size());
  EXPECT_LT(first_sound / 2, size_t{2048}) << "frames of silence before the station";  // well under a buffer

  player_.Close();
  EXPECT_EQ(player_.Snapshot().start.opened, std::nullopt);
}

}  // namespace
}  // namespace sonavire
