// Stations that go quiet: before the headers, while trickling them, and after some audio.
// Each ends within its time limit, in its failure's code or a clean end of stream.

#include <gtest/gtest.h>

#include <chrono>

#include "open_outcome.h"
#include "player_fixture.h"
#include "stalling_station.h"
#include "test_station.h"

namespace sonavire {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using engine::ErrorCode;
using engine::PlayerState;

class Timeouts : public test::PlayerFixture {
 protected:
  void ExpectGoodStationPlays() {
    test::TestStation good;
    const auto outcome = test::OpenAndWait(*player_, owner_, log_, good.url());
    ASSERT_EQ(test::CodeOf(outcome), ErrorCode::Ok);
    EXPECT_TRUE(owner_.RunUntil([&] { return player_->Snapshot().frames_played > 0; }));
    player_->Close();
  }
};

TEST_F(Timeouts, StationsThatNeverCompleteTheirHeadersFailAsNetworkFailures) {
  for (const test::Fault fault : {test::Fault::NeverAnswers, test::Fault::OneBytePerSecond}) {
    SCOPED_TRACE(test::FaultName(fault));
    test::StationConfig config;
    config.fault = fault;
    test::TestStation station(config);
    const Clock::time_point asked = Clock::now();
    const auto outcome = test::OpenAndWait(*player_, owner_, log_, station.url(), test::OneStream(), 40s);
    EXPECT_EQ(test::CodeOf(outcome), ErrorCode::Network);
    EXPECT_EQ(player_->Snapshot().state, PlayerState::Failed);
    // Silence ends it after 10 s, a trickle when the headers are 20 s late.
    EXPECT_LT(Clock::now() - asked, 25s);
    ExpectGoodStationPlays();
  }
}

TEST_F(Timeouts, StreamThatRunsDryRebuffersThenEndsAfterTenQuietSeconds) {
  test::StallingStation station(1.0);
  ASSERT_EQ(test::CodeOf(test::OpenAndWait(*player_, owner_, log_, station.url())), ErrorCode::Ok);
  ASSERT_TRUE(owner_.RunUntil([&] { return player_->Snapshot().frames_played > 0; }));
  const Clock::time_point started = Clock::now();
  // Rebuffering counts as active; the end comes once the source gives up.
  ASSERT_TRUE(owner_.RunUntil([&] { return player_->Snapshot().audio == engine::AudioStatus::Stalled; }, 5s));
  EXPECT_TRUE(player_->Snapshot().active());
  ASSERT_TRUE(owner_.RunUntil([&] { return !player_->Snapshot().active(); }, 20s));
  EXPECT_GT(Clock::now() - started, 8s);
  EXPECT_EQ(player_->Snapshot().state, PlayerState::Ended);
  EXPECT_NEAR(player_->Snapshot().seconds_heard, 1.0, 0.15);
  player_->Close();
  ExpectGoodStationPlays();
}

}  // namespace
}  // namespace sonavire
