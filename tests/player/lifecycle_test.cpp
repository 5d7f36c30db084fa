// Closing a player and taking down the engine whatever the stream is doing, with another
// thread reading the snapshot meanwhile: no crash, no hang, no thread left behind, and
// each player's failure its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "open_outcome.h"
#include "output/engine.h"
#include "owner_queue.h"
#include "player/player.h"
#include "player_fixture.h"
#include "sound_test_support.h"
#include "stalling_station.h"
#include "test_station.h"

namespace sonavire {
namespace {

using namespace std::chrono_literals;
using engine::AudioStatus;
using engine::ErrorCode;
using engine::PlayerState;
using test::Fault;
using test::StallingStation;

test::StationConfig Station(Fault fault = Fault::None) {
  test::StationConfig config;
  config.fault = fault;
  return config;
}

class Lifecycle : public test::PlayerFixture {
 protected:
  engine::PlayerSnapshot Now() const { return player_->Snapshot(); }

  void Open(const std::string& url, bool play = true) {
    ASSERT_EQ(test::CodeOf(test::OpenAndWait(*player_, owner_, log_, url, test::OneStream(play))),
              ErrorCode::Ok);
  }

  // A closed player shows nothing of the stream it had, and Play does not bring it back.
  void ExpectReleased() {
    player_->Play(true);
    const engine::PlayerSnapshot now = Now();
    EXPECT_EQ(now.state, PlayerState::Idle);
    EXPECT_EQ(now.open, 0u);
    EXPECT_FALSE(now.active());
    EXPECT_TRUE(now.status_line.empty());
    EXPECT_TRUE(now.headers.empty());
    EXPECT_EQ(now.frames_played, 0u);
    EXPECT_FALSE(now.has_spectrum);
    EXPECT_FALSE(now.failure.has_value());
  }
};

TEST_F(Lifecycle, CloseWhateverTheStreamIsDoing) {
  {
    SCOPED_TRACE("nothing opened");
    player_->Close();
    ExpectReleased();
  }
  test::TestStation station(Station());
  {
    SCOPED_TRACE("connected, never played");
    Open(station.url(), false);
    EXPECT_EQ(Now().audio, AudioStatus::NotStarted);
    EXPECT_FALSE(test::Sounding(Now()));
    player_->Close();
    ExpectReleased();
  }
  {
    SCOPED_TRACE("playing");
    Open(station.url());
    ASSERT_TRUE(owner_.RunUntil([&] { return Now().seconds_heard > 0.2; }));
    EXPECT_EQ(Now().audio, AudioStatus::Playing);
    player_->Close();
    ExpectReleased();
  }
  {
    SCOPED_TRACE("buffering: less than 200 ms ever arrives");
    StallingStation stalling(0.15);
    Open(stalling.url());
    // All it sends has been decoded, and it is still waiting for enough to start.
    ASSERT_TRUE(owner_.RunUntil([&] { return Now().bytes_decoded > 1000; }));
    EXPECT_EQ(Now().audio, AudioStatus::Buffering);
    EXPECT_TRUE(test::Rebuffering(Now()));
    EXPECT_EQ(Now().frames_played, 0u);
    player_->Close();
    ExpectReleased();
  }
  {
    SCOPED_TRACE("rebuffering after an underrun");
    StallingStation stalling(1.0);
    Open(stalling.url());
    ASSERT_TRUE(
        owner_.RunUntil([&] { return Now().audio == AudioStatus::Stalled && Now().seconds_heard > 0.5; }));
    // It played what came and waits for more, still active; the spectrum turns to silence.
    const engine::PlayerSnapshot stalled = Now();
    EXPECT_NEAR(stalled.seconds_heard, 1.0, 0.15);
    EXPECT_TRUE(test::Rebuffering(stalled));
    EXPECT_TRUE(owner_.RunUntil([&] {
      const engine::PlayerSnapshot now = Now();
      return now.has_spectrum &&
             std::all_of(now.spectrum.begin(), now.spectrum.end(), [](float v) { return v == 0.0f; });
    }));
    // Nothing more is heard while it waits (a stretch of time with nothing to wait for).
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Now().frames_played, stalled.frames_played);
    EXPECT_EQ(Now().audio, AudioStatus::Stalled);
    player_->Close();
    ExpectReleased();
  }
  {
    SCOPED_TRACE("after the server closed");
    test::TestStation closing(Station(Fault::CloseMidAudio));
    Open(closing.url());
    ASSERT_TRUE(owner_.RunUntil([&] { return Now().seconds_heard > 0.5 && !Now().active(); }, 15s));
    EXPECT_EQ(Now().state, PlayerState::Ended);
    player_->Close();
    ExpectReleased();
  }
}

// The owner's thread closes while another thread reads the snapshot as fast as it can,
// under the lock the owner holds for every call of the player (as its contract asks of
// an owner with more than one thread).
TEST_F(Lifecycle, CloseWhileAnotherThreadKeepsAsking) {
  test::TestStation station(Station());
  std::mutex calls;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    {
      std::lock_guard lock(calls);
      player_->Open(station.url(), test::OneStream());
    }
    std::atomic<bool> stop{false};
    std::atomic<long> asked{0};
    std::thread asker([&] {
      while (!stop.load()) {
        std::lock_guard lock(calls);
        const engine::PlayerSnapshot now = player_->Snapshot();
        (void)player_->SnapshotSpectrum();
        (void)test::HeaderLines(now);
        asked.fetch_add(1);
      }
    });
    // Later rounds close later: while connecting, then while playing.
    const long enough = 1 + 200L * round * round;
    while (asked.load() < enough) {
      {
        std::lock_guard lock(calls);
        owner_.RunPending();
      }
      std::this_thread::yield();
    }
    {
      std::lock_guard lock(calls);
      player_->Close();
    }
    stop.store(true);
    asker.join();
    ExpectReleased();
    owner_.RunPending();  // tasks of the closed open do nothing
    EXPECT_EQ(Now().state, PlayerState::Idle);
  }
}

TEST_F(Lifecycle, OpenIdsOnlyGrow) {
  test::TestStation station(Station());
  Open(station.url(), false);
  const engine::OpenId first = Now().open;
  player_->Close();
  Open(station.url(), false);
  const engine::OpenId second = Now().open;
  EXPECT_GT(first, 0u);
  EXPECT_GT(second, first);
  // Every event names the open it is about.
  for (const engine::PlayerEvent& event : log_.events)
    EXPECT_TRUE(event.open == first || event.open == second);
}

// The engine's threads: the sound device's and its watch, a worker per player, one
// transfer and one decoder thread per stream. None outlives the players and the engine,
// whatever the streams were doing.
TEST(EngineThreads, NoneOutlivesThePlayersAndTheEngine) {
  test::DiskSound sound;
  test::TestStation station(Station());
  StallingStation stalling(1.0);
  const int before = test::ThreadCount();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    test::OwnerQueue owner;
    test::EventLog log;
    auto engine = std::make_unique<engine::Engine>();
    engine->Start();
    std::vector<std::unique_ptr<engine::Player>> players;
    for (int i = 0; i < 3; ++i)
      players.push_back(std::make_unique<engine::Player>(*engine, owner.Poster(), log.Handler()));
    engine::Player& playing = *players[0];
    engine::Player& stalled = *players[1];
    engine::Player& idle = *players[2];
    ASSERT_EQ(test::CodeOf(test::OpenAndWait(playing, owner, log, station.url())), ErrorCode::Ok);
    ASSERT_EQ(test::CodeOf(test::OpenAndWait(stalled, owner, log, stalling.url())), ErrorCode::Ok);
    ASSERT_EQ(test::CodeOf(test::OpenAndWait(idle, owner, log, station.url(), test::OneStream(false))),
              ErrorCode::Ok);
    ASSERT_TRUE(owner.RunUntil([&] { return playing.Snapshot().seconds_heard > 0.2; }));
    EXPECT_GE(test::ThreadCount(), before + 7);
    players.clear();
    engine.reset();
    // The stations' own connection threads notice the engine has gone a moment later.
    EXPECT_TRUE(test::Eventually([&] { return test::ThreadCount() == before; }, 5s))
        << test::ThreadNames() << "; " << before << " before";
  }
}

// Open returns at once while a station never answers: another player on the same engine
// plays meanwhile, and taking the connecting player down ends its connect without an
// event of it ever arriving.
TEST(EngineThreads, ConnectingDoesNotHoldUpAnotherPlayerAndTheDestructorEndsIt) {
  test::DiskSound sound;
  test::TestStation silent(Station(Fault::NeverAnswers));
  test::TestStation station(Station());
  const int before = test::ThreadCount();
  {
    test::OwnerQueue owner;
    test::EventLog waiting_log;
    test::EventLog log;
    engine::Engine engine;
    engine.Start();
    auto waiting = std::make_unique<engine::Player>(engine, owner.Poster(), waiting_log.Handler());
    engine::Player player(engine, owner.Poster(), log.Handler());
    const engine::OpenId waited = waiting->Open(silent.url(), test::OneStream());
    ASSERT_TRUE(owner.RunUntil([&] { return silent.connections() > 0; }));

    // Meanwhile the other player plays a station from start to spectrum.
    ASSERT_EQ(test::CodeOf(test::OpenAndWait(player, owner, log, station.url())), ErrorCode::Ok);
    ASSERT_TRUE(owner.RunUntil([&] { return player.Snapshot().seconds_heard > 0.3; }));
    EXPECT_TRUE(player.Snapshot().has_spectrum);
    EXPECT_EQ(waiting->Snapshot().state, PlayerState::Connecting);  // headers never come
    EXPECT_FALSE(test::OutcomeOf(waiting_log, waited).has_value());

    waiting.reset();  // cancels the connect; does not wait for the network
    owner.RunPending();
    EXPECT_FALSE(test::OutcomeOf(waiting_log, waited).has_value());
    EXPECT_EQ(player.Snapshot().state, PlayerState::Playing);  // the other player is untouched
  }
  EXPECT_TRUE(test::Eventually([&] { return test::ThreadCount() == before; }, 5s)) << test::ThreadNames();
}

// A failure belongs to the player whose open failed: another player on the same engine
// shows none, plays, and leaves the first one's failure as it was.
TEST(EngineThreads, FailuresBelongToTheirPlayer) {
  test::DiskSound sound;
  test::TestStation station(Station());
  test::OwnerQueue owner;
  test::EventLog failing_log;
  test::EventLog log;
  engine::Engine engine;
  engine.Start();
  engine::Player failing(engine, owner.Poster(), failing_log.Handler());
  engine::Player player(engine, owner.Poster(), log.Handler());
  EXPECT_EQ(test::CodeOf(test::OpenAndWait(failing, owner, failing_log, "ftp://127.0.0.1/")),
            ErrorCode::IllegalParam);
  EXPECT_FALSE(player.Snapshot().failure.has_value());
  EXPECT_EQ(player.Snapshot().state, PlayerState::Idle);
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(test::CodeOf(test::OpenAndWait(player, owner, log, station.url())), ErrorCode::Ok);
  ASSERT_TRUE(failing.Snapshot().failure.has_value());
  EXPECT_EQ(failing.Snapshot().failure->code, ErrorCode::IllegalParam);
  EXPECT_FALSE(player.Snapshot().failure.has_value());
}

}  // namespace
}  // namespace sonavire
