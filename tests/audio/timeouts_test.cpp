// Stations that go quiet: before the headers, while trickling them, and after some audio.
// Each ends within its time limit, in its error code or a clean end of stream.

#include <gtest/gtest.h>

#include <chrono>

#include "audio/facade.h"
#include "sound_test_support.h"
#include "stalling_station.h"
#include "test_station.h"

namespace sonavire {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 44100;

class Timeouts : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(BASS_Init(-1, kRate, 0, nullptr)) << BASS_ErrorGetCode();
    BASS_Start();
  }
  void TearDown() override { BASS_Free(); }

  static void ExpectGoodStationPlays() {
    test::TestStation good;
    const HSTREAM stream = BASS_StreamCreateURL(good.url().c_str(), 0, engine::kStreamMetadata, nullptr);
    ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
    BASS_StreamPlay(stream, true, 0);
    EXPECT_TRUE(test::Eventually([&] { return BASS_ChannelGetPosition(stream) > 0; }));
    EXPECT_TRUE(BASS_StreamFree(stream));
  }

  test::DiskSound sound_;
};

TEST_F(Timeouts, StationsThatNeverCompleteTheirHeadersFailWithCode31) {
  for (const test::Fault fault : {test::Fault::NeverAnswers, test::Fault::OneBytePerSecond}) {
    SCOPED_TRACE(test::FaultName(fault));
    test::StationConfig config;
    config.fault = fault;
    test::TestStation station(config);
    const Clock::time_point asked = Clock::now();
    EXPECT_EQ(BASS_StreamCreateURL(station.url().c_str(), 0, engine::kStreamMetadata, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), engine::Code(engine::ErrorCode::Network));
    // Silence ends it after 10 s, a trickle when the headers are 20 s late.
    EXPECT_LT(Clock::now() - asked, 25s);
    ExpectGoodStationPlays();
  }
}

TEST_F(Timeouts, StreamThatRunsDryRebuffersThenEndsAfterTenQuietSeconds) {
  test::StallingStation station(1.0);
  const HSTREAM stream = BASS_StreamCreateURL(station.url().c_str(), 0, engine::kStreamMetadata, nullptr);
  ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
  BASS_StreamPlay(stream, true, 0);
  ASSERT_TRUE(test::Eventually([&] { return BASS_ChannelGetPosition(stream) > 0; }));
  const Clock::time_point started = Clock::now();
  // Rebuffering counts as active; the end comes once the source gives up.
  ASSERT_TRUE(test::Eventually([&] { return BASS_ChannelIsActive(stream) == engine::kStalled; }, 5s));
  ASSERT_TRUE(test::Eventually([&] { return BASS_ChannelIsActive(stream) == 0; }, 20s));
  EXPECT_GT(Clock::now() - started, 8s);
  EXPECT_NEAR(BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetPosition(stream)), 1.0, 0.15);
  EXPECT_TRUE(BASS_StreamFree(stream));
  ExpectGoodStationPlays();
}

}  // namespace
}  // namespace sonavire
