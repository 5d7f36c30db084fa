// Engines made and taken down in turn, an engine with no sound device to be had, a player
// with nothing open, and the figures of a stream before and after it plays.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "error/engine_error.h"
#include "open_outcome.h"
#include "output/engine.h"
#include "owner_queue.h"
#include "player/player.h"
#include "player_fixture.h"
#include "sound_test_support.h"
#include "test_station.h"

namespace sonavire {
namespace {

using engine::AudioStatus;
using engine::ErrorCode;
using engine::PlayerState;

TEST(EngineRounds, AnEngineMadeStartedAndTakenDownThreeTimesPlaysEachTime) {
  test::DiskSound sound;
  test::TestStation station;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    test::OwnerQueue owner;
    test::EventLog log;
    engine::Engine engine;
    engine.Start();
    engine::Player player(engine, owner.Poster(), log.Handler());
    ASSERT_EQ(test::CodeOf(test::OpenAndWait(player, owner, log, station.url())), ErrorCode::Ok);
    EXPECT_TRUE(owner.RunUntil([&] { return player.Snapshot().frames_played > 0; }));
  }
}

TEST(EngineRounds, NoSoundDriverIsANoDeviceFailureAndTheNextEngineWorks) {
  for (const char* driver : {"no-such-driver", "disk-but-not-quite"}) {
    SCOPED_TRACE(driver);
    test::ScopedEnv bad("SDL_AUDIODRIVER", driver);
    try {
      engine::Engine engine;
      ADD_FAILURE() << "an engine was made without a sound driver";
    } catch (const engine::EngineError& error) {
      EXPECT_EQ(error.code(), ErrorCode::NoDevice);
    }
  }
  test::DiskSound sound;
  EXPECT_NO_THROW({
    engine::Engine engine;
    engine.Start();
  });
}

class IdlePlayer : public test::PlayerFixture {};

// Nothing opened, or closed: an empty snapshot, and Play and Close do nothing.
TEST_F(IdlePlayer, ShowsNothingAndIgnoresPlayAndClose) {
  for (int call = 0; call < 3; ++call) {
    SCOPED_TRACE(call);
    if (call == 1) player_->Play(true);
    if (call == 2) player_->Close();
    const engine::PlayerSnapshot now = player_->Snapshot();
    EXPECT_EQ(now.state, PlayerState::Idle);
    EXPECT_EQ(now.open, 0u);
    EXPECT_EQ(now.audio, AudioStatus::NotStarted);
    EXPECT_TRUE(now.url.empty());
    EXPECT_TRUE(now.status_line.empty());
    EXPECT_TRUE(now.headers.empty());
    EXPECT_FALSE(now.metadata_text.has_value());
    EXPECT_EQ(now.frames_played, 0u);
    EXPECT_EQ(now.bytes_decoded, 0u);
    EXPECT_FALSE(now.has_spectrum);
    EXPECT_FALSE(player_->SnapshotSpectrum().has_spectrum);
    EXPECT_FALSE(now.failure.has_value());
    EXPECT_EQ(player_->Tape(), nullptr);
    EXPECT_GE(now.cpu_percent, 0.0f);
  }
  owner_.RunPending();
  EXPECT_TRUE(log_.events.empty());
}

class StreamFigures : public test::PlayerFixture {};

TEST_F(StreamFigures, BeforeAndWhilePlayingHeadersStayAndTitlesMoveOn) {
  test::StationConfig config;
  config.title_period_seconds = 0.5;
  config.metaint = 1024;
  test::TestStation station(config);
  ASSERT_EQ(test::CodeOf(test::OpenAndWait(*player_, owner_, log_, station.url(), test::OneStream(false))),
            ErrorCode::Ok);

  // Connected, not played yet: nothing handed to the device, not sounding, a silent spectrum.
  const engine::PlayerSnapshot connected = player_->Snapshot();
  EXPECT_EQ(connected.state, PlayerState::Playing);
  EXPECT_EQ(connected.audio, AudioStatus::NotStarted);
  EXPECT_FALSE(test::Sounding(connected));
  EXPECT_EQ(connected.frames_played, 0u);
  EXPECT_EQ(connected.seconds_heard, 0.0);
  EXPECT_TRUE(
      std::all_of(connected.spectrum.begin(), connected.spectrum.end(), [](float v) { return v == 0.0f; }));
  ASSERT_FALSE(connected.status_line.empty());

  player_->Play(true);
  engine::PlayerSnapshot now;
  ASSERT_TRUE(owner_.RunUntil([&] {
    now = player_->Snapshot();
    return now.frames_played > 44100 / 2;
  }));
  // The time heard is the frames handed to the device at 44100 a second.
  EXPECT_DOUBLE_EQ(now.seconds_heard, static_cast<double>(now.frames_played) / 44100);
  EXPECT_EQ(engine().rate(), 44100);
  // The headers stay as they were; the titles move on as they are heard.
  EXPECT_EQ(now.status_line, connected.status_line);
  EXPECT_EQ(now.headers, connected.headers);
  ASSERT_TRUE(owner_.RunUntil([&] { return player_->Snapshot().metadata_text.has_value(); }));
  const std::string first = *player_->Snapshot().metadata_text;
  EXPECT_TRUE(owner_.RunUntil([&] {
    const auto text = player_->Snapshot().metadata_text;
    return text && *text != first;
  }));
}

}  // namespace
}  // namespace sonavire
