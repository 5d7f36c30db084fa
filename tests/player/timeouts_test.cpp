// Stations that go quiet: before the headers, while trickling them, and after some audio.
// Each ends within its time limit, in its failure's code or a clean end of stream. The
// player runs with limits a fifth of the program's (2 s of silence, 4 s for the headers),
// so each limit is seen to hold, not earlier and not much later, in a few seconds.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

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

// A fifth of the program's limits.
engine::StreamLimits ShortLimits() {
  engine::StreamLimits limits;
  limits.http.idle = 2s;
  limits.http.headers = 4s;
  return limits;
}

class Timeouts : public test::PlayerFixture {
 protected:
  Timeouts() {
    player_ = std::make_unique<engine::Player>(*engine_, owner_.Poster(), log_.Handler(), limits_);
  }

  const engine::StreamLimits limits_ = ShortLimits();

  void ExpectGoodStationPlays() {
    test::TestStation good;
    const auto outcome = test::OpenAndWait(*player_, owner_, log_, good.url());
    ASSERT_EQ(test::CodeOf(outcome), ErrorCode::Ok);
    EXPECT_TRUE(owner_.RunUntil([&] { return player_->Snapshot().frames_played > 0; }));
    player_->Close();
  }
};

TEST_F(Timeouts, StationsThatNeverCompleteTheirHeadersFailAsNetworkFailures) {
  // Silence ends it after the idle limit; so does a trickle of a byte a second, which
  // completes no header line within it (a line is what counts as heard from the server).
  const struct {
    test::Fault fault;
    std::chrono::milliseconds limit;
  } cases[] = {{test::Fault::NeverAnswers, limits_.http.idle},
               {test::Fault::OneBytePerSecond, limits_.http.idle}};
  for (const auto& [fault, limit] : cases) {
    SCOPED_TRACE(test::FaultName(fault));
    test::StationConfig config;
    config.fault = fault;
    test::TestStation station(config);
    const Clock::time_point asked = Clock::now();
    const auto outcome = test::OpenAndWait(*player_, owner_, log_, station.url(), test::OneStream(), 40s);
    EXPECT_EQ(test::CodeOf(outcome), ErrorCode::Network);
    EXPECT_EQ(player_->Snapshot().state, PlayerState::Failed);
    EXPECT_GE(Clock::now() - asked, limit);
    EXPECT_LT(Clock::now() - asked, limit + 5s);
    ExpectGoodStationPlays();
  }
}

TEST_F(Timeouts, StreamThatRunsDryRebuffersThenEndsAfterItsQuietLimit) {
  test::StallingStation station(1.0);
  ASSERT_EQ(test::CodeOf(test::OpenAndWait(*player_, owner_, log_, station.url())), ErrorCode::Ok);
  ASSERT_TRUE(owner_.RunUntil([&] { return player_->Snapshot().frames_played > 0; }));
  const Clock::time_point started = Clock::now();
  // Rebuffering counts as active; the end comes once the source gives up.
  ASSERT_TRUE(owner_.RunUntil([&] { return player_->Snapshot().audio == engine::AudioStatus::Stalled; }, 5s));
  EXPECT_TRUE(player_->Snapshot().active());
  ASSERT_TRUE(owner_.RunUntil([&] { return !player_->Snapshot().active(); }, limits_.http.idle + 5s));
  // Quiet since the last byte, which came before the audio was first heard.
  EXPECT_GT(Clock::now() - started, limits_.http.idle - 1s);
  EXPECT_EQ(player_->Snapshot().state, PlayerState::Ended);
  EXPECT_NEAR(player_->Snapshot().seconds_heard, 1.0, 0.15);
  player_->Close();
  ExpectGoodStationPlays();
}

}  // namespace
}  // namespace sonavire
